/*
 * Runs RunCli on the arguments after the program name, flushes stdout and returns its status.
 */
#include <iostream>

#include "cli/command.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = qorv::cli::RunCli(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
