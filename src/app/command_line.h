// The wizard's command line: the registration switches, the path of a file
// in a project folder and the batch switch "-build".
#pragma once

#include <string>
#include <vector>

namespace qorv {

struct WizardCommandLine {
  // "/REGSERVER" or "/UNREGSERVER" alone: there is nothing to register on
  // Linux, so the program ends at once.
  bool endAtOnce = false;
  // The first argument: a file in the project folder (or the folder itself).
  std::string folder;
  // Exactly two arguments, the second "-build".
  bool batchBuild = false;
};

// args without the program name. Switches match ignoring ASCII case.
WizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& args);

}  // namespace qorv
