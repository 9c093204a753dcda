// One qorv-pack subcommand: a name, a one-line description, its option
// table, its help and Run; the base parses and answers --help for all.
// Commands register themselves; main only looks the name up and runs it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/option_parser.h"

namespace qorv::cli {

// A command's --help around its options: the usage lines and what the
// command does before them, notes and exit statuses after them.
struct CommandHelp {
  std::string head;                  // up to the options, with its blank line
  size_t column = 0;                 // where the options' texts start
  std::string tail;                  // after the options
  bool listsHelp = false;            // "--help  print this help" ends the options
  bool printedOnUsageError = false;  // a usage error prints the help, not "(see --help)"
};

class Command {
 public:
  virtual ~Command() = default;
  virtual std::string Name() const = 0;
  virtual std::string Description() const = 0;
  // Every option the command takes (--help aside): what it parses, what its
  // help lists, and what the manual page and the shell completions are
  // checked against.
  virtual std::vector<OptionSpec> Options() const = 0;
  virtual CommandHelp Help() const = 0;

  // The --help text: Help() around one line (or more) for each option of the table.
  std::string HelpText() const;
  // args excludes the program and the command name. Prints the help when
  // asked, refuses arguments that do not fit the table, else runs the
  // command. Returns the exit status.
  int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

 protected:
  // Runs the command on arguments that fit its table; the checks the table
  // cannot make (how many arguments, options that exclude each other) are
  // its own, each answered with UsageError.
  virtual int Run(const ParsedArgs& args, std::ostream& out, std::ostream& err) = 0;
  // "qorv-pack NAME: problem" on err, then the pointer to --help or the help
  // itself; returns kExitUsage.
  int UsageError(const std::string& problem, std::ostream& err) const;
};

using CommandFactory = std::function<std::unique_ptr<Command>()>;

// Adds a command to the table that main and the tests look names up in.
struct CommandRegistration {
  CommandRegistration(const std::string& name, CommandFactory factory);
};

std::unique_ptr<Command> FindCommand(const std::string& name);
// Names in alphabetical order, for the usage text.
std::vector<std::string> CommandNames();

// Runs "qorv-pack ARGS..." the way main does; argv excludes the program name.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Exit statuses shared by every command.
enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// The exit status of a stopped command: 130 for SIGINT and 143 for SIGTERM
// (128 plus the signal, as shells report it); kExitFailed for any other stop.
int StopStatus(int signal);

}  // namespace qorv::cli
