// The wizard's command line: the registration switches, the path of a file
// in a project folder, the batch switch "-build", the package window's
// "--open PACKAGE", and --help / --version.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qorv {

enum class WizardStart {
  Run,         // open the wizard
  EndAtOnce,   // "/REGSERVER" or "/UNREGSERVER" alone: nothing to register on Linux
  Help,        // --help or -h anywhere
  Version,     // --version anywhere
  UsageError,  // an option-like argument the program does not know
};

struct WizardCommandLine {
  WizardStart start = WizardStart::Run;
  // The first argument: a file in the project folder (or the folder itself).
  std::string folder;
  // Exactly two arguments, the second "-build".
  bool batchBuild = false;
  // "--open PACKAGE": the package window on that package, without the wizard.
  std::string openPackage;
  // For UsageError: what is wrong.
  std::string problem;
};

// args without the program name, counted as given. Switches match ignoring
// ASCII case. An argument that begins with '-' is never a path: unless it is
// a known switch, the line is a usage error.
WizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& args);

// The switches that end the program before any window exists: help and
// version print to out, a usage error to err. Returns the exit status, or
// nothing when the wizard is to start.
std::optional<int> RunEarlySwitches(const WizardCommandLine& cmd, std::ostream& out, std::ostream& err);

}  // namespace qorv
