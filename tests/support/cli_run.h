// Runs qorv-pack commands in the test process and keeps what they print.
#pragma once

#include <string>
#include <vector>

namespace qorv::test {

struct CliRun {
  int status;
  std::string out, err;
};

CliRun Cli(const std::vector<std::string>& args);

}  // namespace qorv::test
