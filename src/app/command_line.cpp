/*
 * Turns the wizard's arguments into a WizardCommandLine, checking them in a fixed order: a lone
 * registration switch, then help anywhere, then version anywhere, then "--open" as the first
 * argument, then a scan that rejects any unknown option-like argument, and only then the folder
 * and the batch flag. RunEarlySwitches then maps the parsed start to an exit status, or to nothing
 * when the wizard should open. The caller therefore parses first and runs RunEarlySwitches before
 * any window exists.
 */
#include "app/command_line.h"

#include <ostream>

#include "platform/unicode.h"

namespace qorv {
namespace {

// Returned for every usage error; the help text documents this status.
constexpr int kExitUsage = 2;

const char kWizardUsage[] =
    "Usage: qorv [PATH [-build]]\n"
    "       qorv --open PACKAGE\n"
    "       qorv --help | --version\n\n"
    "Opens the Tarvel Deployment Wizard. PATH names a project folder or a file in\n"
    "one (normally its project file tarvel.dwf); the wizard opens that folder. A\n"
    "path that names nothing is reported and no folder is opened.\n\n"
    "  -build      as the second of exactly two arguments: build PATH at once and\n"
    "              close when the build log is closed\n"
    "  --open PACKAGE  open the package window alone: browse the package, verify it\n"
    "              and extract from it (as qorv-pack list, verify and extract do)\n"
    "  --help      print this help and exit\n"
    "  --version   print the program's name and version and exit\n\n"
    "An argument that begins with '-' is never taken for a path; write a folder\n"
    "named -x as ./-x. Qt's own settings come from the environment\n"
    "(QT_QPA_PLATFORM, QT_SCALE_FACTOR, QT_STYLE_OVERRIDE).\n\n"
    "Exit status: 0, 1 when --open's package cannot be read, or 2 when the\n"
    "arguments are wrong.\n";

bool IsRegistrationSwitch(const std::string& arg) {
  return EqualsNoCaseAscii(arg, "/REGSERVER") || EqualsNoCaseAscii(arg, "/UNREGSERVER");
}

bool IsBuildSwitch(const std::string& arg) { return EqualsNoCaseAscii(arg, "-build"); }
bool IsOpenSwitch(const std::string& arg) { return EqualsNoCaseAscii(arg, "--open"); }

WizardCommandLine UsageError(std::string problem) {
  WizardCommandLine result;
  result.start = WizardStart::UsageError;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

WizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& args) {
  WizardCommandLine result;
  // Only a registration switch standing alone ends the program at once; with any other argument it
  // is handled like any other option and is rejected in the scan below.
  if (args.size() == 1 && IsRegistrationSwitch(args[0])) {
    result.start = WizardStart::EndAtOnce;
    return result;
  }
  for (const std::string& arg : args) {
    // Help is checked before version, so {"--version", "-h"} prints help. These two are compared
    // exactly, not through EqualsNoCaseAscii.
    if (arg == "--help" || arg == "-h") {
      result.start = WizardStart::Help;
      return result;
    }
  }
  for (const std::string& arg : args) {
    if (arg == "--version") {
      result.start = WizardStart::Version;
      return result;
    }
  }
  // "--open" counts only as the first argument. {"--open", "pkg"} opens pkg, while {"--open",
  // "-x"} and {"--open"} are usage errors.
  if (!args.empty() && IsOpenSwitch(args[0])) {
    // Its package is a path like any other: one that begins with '-' is
    // written ./-x.
    if (args.size() != 2 || args[1].empty() || args[1][0] == '-')
      return UsageError("--open takes exactly one PACKAGE and nothing else");
    result.openPackage = args[1];
    return result;
  }
  // Plain arguments are skipped here. For {"a", "b", "-build"}, "-build" at index 2 passes the
  // scan, folder becomes "a", and batchBuild stays false because there are three arguments.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;
    if (IsOpenSwitch(arg)) return UsageError("--open takes exactly one PACKAGE and nothing else");
    // "-build" anywhere but first is known (it only counts in second place
    // of two); first, it would stand where the path belongs.
    if (IsBuildSwitch(arg) && i > 0) continue;
    if (IsBuildSwitch(arg)) return UsageError("-build needs the PATH of a project before it");
    return UsageError("unknown option '" + arg + "'");
  }
  if (!args.empty()) result.folder = args[0];
  // {"proj", "-build"} sets batchBuild. {"-build", "proj"} never gets here, because index 0 fails
  // in the scan.
  if (args.size() == 2 && IsBuildSwitch(args[1])) result.batchBuild = true;
  return result;
}

std::optional<int> RunEarlySwitches(const WizardCommandLine& cmd, std::ostream& out, std::ostream& err) {
  switch (cmd.start) {
    case WizardStart::Run:
      return std::nullopt;
    case WizardStart::EndAtOnce:
      return 0;
    case WizardStart::Help:
      out << kWizardUsage;
      return 0;
    case WizardStart::Version:
      out << "qorv " << QORV_VERSION << "\n";
      return 0;
    case WizardStart::UsageError:
      err << "qorv: " << cmd.problem << " (see qorv --help)\n";
      return kExitUsage;
  }
  // Reached only for a value outside the five handled above.
  return std::nullopt;
}

}  // namespace qorv
