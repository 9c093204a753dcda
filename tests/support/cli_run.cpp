#include "support/cli_run.h"

#include <sstream>

#include "cli/command.h"

namespace qorv::test {

CliRun Cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace qorv::test
