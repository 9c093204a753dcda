// One qorv-pack subcommand: a name, a one-line description and Execute.
// Commands register themselves; main only looks the name up and runs it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/option_parser.h"

namespace qorv::cli {

class Command {
 public:
  virtual ~Command() = default;
  virtual std::string Name() const = 0;
  virtual std::string Description() const = 0;
  // Every option the command takes (--help aside): what it parses, and what
  // the manual page and the shell completions are checked against.
  virtual std::vector<OptionSpec> Options() const = 0;
  // args excludes the program and the command name. Returns the exit status.
  virtual int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) = 0;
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

// True when the arguments before any "--" ask for a command's usage (--help,
// or -h unless the command gives -h a meaning of its own).
bool WantsHelp(const std::vector<std::string>& args, bool shortHelp = true);

// Exit statuses shared by every command.
enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// The exit status of a stopped command: 130 for SIGINT and 143 for SIGTERM
// (128 plus the signal, as shells report it); kExitFailed for any other stop.
int StopStatus(int signal);

}  // namespace qorv::cli
