// Runs qorv-pack commands in the test process and keeps what they print,
// and reads back the record names of the packages they make.
#pragma once

#include <string>
#include <vector>

namespace qorv::test {

struct CliRun {
  int status;
  std::string out, err;
};

CliRun Cli(const std::vector<std::string>& args);

// The names of every record of the package, in index order, as UTF-8.
std::vector<std::string> RecordNames(const std::string& package);

}  // namespace qorv::test
