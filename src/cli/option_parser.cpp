/*
 * Turns a command's argument list into named options and positionals by checking it against the
 * command's option table. ParseOptions walks the arguments once. It looks up each option in the
 * specs and stops at the first error, returning that error's text. ParsedArgs keeps every
 * occurrence in command-line order, so Has, Value and Values each scan the whole list, and Value
 * ends on the last match. ParseJobs reads --jobs from an already parsed result.
 */
#include "cli/option_parser.h"

namespace qorv::cli {
namespace {

// A linear search: if two rows share a name, the first row wins.
const OptionSpec* FindSpec(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace

bool ParsedArgs::Has(const std::string& name) const {
  for (const ParsedOption& o : options)
    if (o.name == name) return true;
  return false;
}

std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
  std::string value = fallback;
  for (const ParsedOption& o : options)
    if (o.name == name) value = o.value;
  return value;
}

std::vector<std::string> ParsedArgs::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const ParsedOption& o : options)
    if (o.name == name) values.push_back(o.value);
  return values;
}

std::string ParseJobs(const ParsedArgs& parsed, unsigned& jobs) {
  if (!parsed.Has("--jobs")) return {};
  const std::string n = parsed.Value("--jobs");
  // The checks run in this order so stoul only ever sees one to four digits, which means it cannot
  // throw or overflow. "0000" still fails as zero, and "10000" fails on its length.
  if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos || std::stoul(n) == 0)
    return "--jobs needs a number from 1 to 9999";
  jobs = unsigned(std::stoul(n));
  return {};
}

std::string ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, ParsedArgs& out) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is an ordinary argument, as it is for most tools.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      out.positionals.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    // Only a "--" option splits at '='. A short form such as "-o=x" is looked up whole.
    // "--out=a=b" splits at the first '=' and gives the value "a=b".
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const OptionSpec* spec = FindSpec(specs, name);
    if (!spec) return "unknown option '" + name + "'";
    if (!spec->TakesValue()) {
      if (eq != std::string::npos) return name + " takes no value";
      out.options.push_back({name, {}});
    } else if (eq != std::string::npos) {
      out.options.push_back({name, a.substr(eq + 1)});
    } else if (i + 1 < args.size()) {
      // The next argument is taken even when it starts with '-' or is "--", so "--output --force"
      // sets the output to "--force".
      out.options.push_back({name, args[++i]});
    } else {
      return name + " needs a value";
    }
  }
  return {};
}

}  // namespace qorv::cli
