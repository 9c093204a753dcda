/*
 * Keeps the table of registered commands and the steps that every command shares. RunCli answers
 * the program's own --help, -h, help and --version. For anything else it looks the first argument
 * up in the table that the CommandRegistration objects fill, and hands the remaining arguments to
 * Command::Execute. Execute answers --help, parses the options against the command's table, and
 * only then calls Run. Help texts are built from each command's CommandHelp around the lines for
 * its options.
 */
#include "cli/command.h"

#include "app/app_context.h"

#include <csignal>
#include <map>
#include <ostream>

namespace qorv::cli {
namespace {

std::map<std::string, CommandFactory>& Table() {
  // A function-local static is built on first use. Registrations that run from other files' static
  // constructors therefore find the map ready, whatever order those constructors run in.
  static std::map<std::string, CommandFactory> table;
  return table;
}

void PrintUsage(std::ostream& out) {
  out << "Usage: qorv-pack COMMAND [OPTIONS]\n\nCommands:\n";
  // CommandNames comes from a std::map, so the usage text lists commands in alphabetical order.
  for (const std::string& name : CommandNames()) {
    const auto cmd = FindCommand(name);
    // Names are padded to ten columns, and a name of ten or more characters keeps one space. For
    // example, "verify" (6 characters) gets 4 spaces.
    out << "  " << name << std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') << cmd->Description() << "\n";
  }
  out << "\nRun 'qorv-pack COMMAND --help' for the options of a command, 'qorv-pack --version'\n"
         "for the version. Every option with a value also takes the form --option=value;\n"
         "options may stand before or after the other arguments, and \"--\" ends them.\n";
}

// True when the arguments before any "--" ask for the command's usage:
// --help, or -h unless the command gives -h a meaning of its own.
bool WantsHelp(const std::vector<std::string>& args, const std::vector<OptionSpec>& options) {
  // -h means help unless the command declares its own -h, as list does for its human sizes.
  bool shortHelp = true;
  for (const OptionSpec& option : options)
    if (option.name == "-h") shortHelp = false;
  for (const auto& a : args) {
    // Everything after "--" is an operand, so a file named --help there is not taken for the
    // option.
    if (a == "--") break;
    if (a == "--help" || (shortHelp && a == "-h")) return true;
  }
  return false;
}

// "  --name VALUE" padded to the column (a label that reaches it keeps two
// spaces), then the option's text, its further lines indented to the column.
std::string OptionLines(const OptionSpec& option, size_t column) {
  std::string text = "  " + option.name + (option.TakesValue() ? " " + option.value : "");
  // Worked example with column 12: "  --stats" is 9 characters and gets 3 spaces. A label of 12
  // characters or more gets two spaces, and its text starts past the column.
  text += text.size() < column ? std::string(column - text.size(), ' ') : std::string(2, ' ');
  for (size_t start = 0;;) {
    const size_t end = option.help.find('\n', start);
    // When find returns npos, npos - start still reaches past the end of the help text, so substr
    // takes the last line whole.
    text += option.help.substr(start, end - start) + "\n";
    if (end == std::string::npos) return text;
    // Every line of the help after the first is indented to the column, so a multi-line text stays
    // aligned under the first line.
    text += std::string(column, ' ');
    start = end + 1;
  }
}

}  // namespace

std::string Command::HelpText() const {
  const CommandHelp help = Help();
  std::string text = help.head;
  for (const OptionSpec& option : Options()) text += OptionLines(option, help.column);
  // --help is added here rather than in Options(), so the parser never sees it as an option:
  // WantsHelp has already answered it.
  if (help.listsHelp) text += OptionLines({"--help", {}, "print this help"}, help.column);
  return text + help.tail;
}

int Command::Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::vector<OptionSpec> options = Options();
  // Help is checked before parsing, so --help works even next to arguments that would not parse.
  if (WantsHelp(args, options)) {
    out << HelpText();
    return kExitOk;
  }
  ParsedArgs parsed;
  if (const std::string problem = ParseOptions(args, options, parsed); !problem.empty())
    return UsageError(problem, err);
  return Run(parsed, out, err);
}

int Command::UsageError(const std::string& problem, std::ostream& err) const {
  err << "qorv-pack " << Name() << ": " << problem;
  // The usage error either prints the whole help after a blank line, or ends the same line with "
  // (see --help)".
  if (Help().printedOnUsageError) {
    err << "\n" << HelpText();
  } else {
    err << " (see --help)\n";
  }
  return kExitUsage;
}

CommandRegistration::CommandRegistration(const std::string& name, CommandFactory factory) {
  // A second registration under the same name replaces the first.
  Table()[name] = std::move(factory);
}

std::unique_ptr<Command> FindCommand(const std::string& name) {
  const auto it = Table().find(name);
  // The factory runs on every lookup, so each caller gets a new command object it owns; PrintUsage
  // builds one per name just to read its description.
  return it == Table().end() ? nullptr : it->second();
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const auto& [name, factory] : Table()) names.push_back(name);
  return names;
}

// SIGINT is 2 and SIGTERM is 15, which gives 130 and 143.
int StopStatus(int signal) { return signal == SIGINT || signal == SIGTERM ? 128 + signal : kExitFailed; }

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // With no arguments the usage goes to err with status 2, because nothing was asked for.
  if (args.empty()) {
    PrintUsage(err);
    return kExitUsage;
  }
  // These are recognised only as the first argument; after a command name, --help and -h go to
  // that command instead.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(out);
    return kExitOk;
  }
  if (args[0] == "--version") {
    out << "qorv-pack " << kQorvVersion << "\n";
    return kExitOk;
  }
  auto cmd = FindCommand(args[0]);
  if (!cmd) {
    err << "qorv-pack: unknown command '" << args[0] << "'\n";
    PrintUsage(err);
    return kExitUsage;
  }
  // The command name is dropped, so Execute and Run see only the command's own arguments.
  return cmd->Execute(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
}

}  // namespace qorv::cli
