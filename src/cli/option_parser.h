// The option syntax every qorv-pack command shares: "--name value" and
// "--name=value" for options with a value, flags on their own, options before
// or after the positional arguments, and "--" ending the options so that a
// path may begin with '-'.
#pragma once

#include <string>
#include <vector>

namespace qorv::cli {

// One row of a command's option table: what it parses, what its --help
// lists, and what the manual page and the shell completions are checked against.
struct OptionSpec {
  std::string name;   // with its dashes: "--output", "-h"
  std::string value;  // what the help calls its value ("FILE", "N"); empty for a flag
  std::string help;   // its text in --help, lines split by '\n'

  bool TakesValue() const { return !value.empty(); }
};

struct ParsedOption {
  std::string name;
  std::string value;  // empty for a flag
};

struct ParsedArgs {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<std::string> positionals;

  bool Has(const std::string& name) const;
  // The last value given for name, or fallback.
  std::string Value(const std::string& name, const std::string& fallback = {}) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> Values(const std::string& name) const;
};

// Returns an empty string when the arguments fit the specs, else what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, ParsedArgs& out);

// The value of --jobs when given (1 to 9999; left as it is when not given),
// or the usage error.
std::string ParseJobs(const ParsedArgs& parsed, unsigned& jobs);

}  // namespace qorv::cli
