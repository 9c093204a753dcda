// qorv-pack sysinfo: prints the facts the system-information object gathers,
// one "name = value" line each in the object's order, or as JSON.
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json_writer.h"
#include "app/app_context.h"

namespace qorv::cli {
namespace {

void PrintUsage(std::ostream& out) {
  out << "Usage: qorv-pack sysinfo [--json]\n\n"
         "Prints the facts about this machine that the wizard's system-information\n"
         "dialog shows, one \"name = value\" line each, in the object's order.\n\n"
         "Options:\n"
         "  --json    print the facts as one JSON object, in the same order\n"
         "  --help    print this help\n";
}

void PrintFacts(const CSysInfo& info, bool json, std::ostream& out) {
  if (json) out << "{";
  std::string name, value;
  for (int32_t i = 0; info.GetAt(i, name, value); ++i) {
    if (json) {
      out << (i == 0 ? "\n  " : ",\n  ") << JsonString(name) << ": " << JsonString(value);
    } else {
      out << name << " = " << value << "\n";
    }
  }
  if (json) out << "\n}\n";
}

class SysinfoCommand : public Command {
 public:
  std::string Name() const override { return "sysinfo"; }
  std::string Description() const override { return "print the facts about this machine"; }

  int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override {
    bool json = false;
    for (const std::string& arg : args) {
      if (arg == "--help" || arg == "-h") {
        PrintUsage(out);
        return kExitOk;
      }
      if (arg == "--json") {
        json = true;
        continue;
      }
      err << "qorv-pack sysinfo: unknown argument '" << arg << "'\n";
      PrintUsage(err);
      return kExitUsage;
    }
    try {
      CAppContext context;
      PrintFacts(context.SysInfo(), json, out);
    } catch (const std::exception& e) {
      err << "qorv-pack sysinfo: cannot gather the system facts: " << e.what() << "\n";
      return kExitFailed;
    }
    out.flush();
    if (!out) {
      err << "qorv-pack sysinfo: cannot write the facts to the output\n";
      return kExitFailed;
    }
    return kExitOk;
  }
};

const CommandRegistration kRegistration("sysinfo", [] { return std::make_unique<SysinfoCommand>(); });

}  // namespace
}  // namespace qorv::cli
