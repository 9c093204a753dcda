#include "app/command_line.h"

#include "platform/unicode.h"

namespace qorv {

WizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& args) {
  WizardCommandLine result;
  if (args.size() == 1 &&
      (EqualsNoCaseAscii(args[0], "/REGSERVER") || EqualsNoCaseAscii(args[0], "/UNREGSERVER"))) {
    result.endAtOnce = true;
    return result;
  }
  if (!args.empty()) result.folder = args[0];
  if (args.size() == 2 && EqualsNoCaseAscii(args[1], "-build")) result.batchBuild = true;
  return result;
}

}  // namespace qorv
