#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "cli/command.h"
#include "package/read/package_reader.h"
#include "platform/unicode.h"

namespace qorv::test {

CliRun Cli(const std::vector<std::string>& args) {
  // A test program run by hand, outside CTest, still keeps out of the user's
  // own build cache.
  ::setenv("QORV_CACHE_DIR", QORV_BIN_DIR "/../test-cache", 0);
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> RecordNames(const std::string& package) {
  std::vector<std::string> names;
  Result<CPackageReader> reader = CPackageReader::Open(package);
  if (!reader) {
    ADD_FAILURE() << reader.error().Describe();
    return names;
  }
  const Status walked = reader->ForEachRecord([&](const PackageRecord& r) {
    names.push_back(Utf16ToUtf8(r.name));
    return true;
  });
  if (!walked) ADD_FAILURE() << walked.Describe();
  return names;
}

}  // namespace qorv::test
