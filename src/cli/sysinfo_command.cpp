// qorv-pack sysinfo: prints the facts the system-information object gathers,
// one "name = value" line each in the object's order, or as JSON.
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/json_writer.h"
#include "app/app_context.h"

namespace qorv::cli {
namespace {

// One fact per line: control characters and the backslash are written as
// escapes, so a value with a line break cannot make a line of its own.
std::string EscapeFactText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

void PrintFacts(const CSysInfo& info, bool json, std::ostream& out) {
  if (json) out << "{";
  std::string name, value;
  for (int32_t i = 0; info.GetAt(i, name, value); ++i) {
    if (json) {
      out << (i == 0 ? "\n  " : ",\n  ") << JsonString(name) << ": " << JsonString(value);
    } else {
      out << EscapeFactText(name) << " = " << EscapeFactText(value) << "\n";
    }
  }
  if (json) out << "\n}\n";
}

class SysinfoCommand : public Command {
 public:
  std::string Name() const override { return "sysinfo"; }
  std::string Description() const override { return "print the facts about this machine"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--json", {}, "print the facts as one JSON object, in the same order"}};
  }
  CommandHelp Help() const override {
    return {.head = "Usage: qorv-pack sysinfo [--json]\n\n"
                    "Prints the facts about this machine that the wizard's system-information\n"
                    "dialog shows, one \"name = value\" line each, in the object's order. Control\n"
                    "characters and the backslash are written as escapes (\\n, \\t, \\xNN, \\\\).\n\n"
                    "Options:\n",
            .column = 12,
            .tail = {},
            .listsHelp = true,
            .printedOnUsageError = true};
  }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    if (!parsed.positionals.empty()) return UsageError("unknown argument '" + parsed.positionals[0] + "'", err);
    const bool json = parsed.Has("--json");
    // The collectors report what they cannot read as absent facts and never
    // throw; what is left is an allocation that fails while they gather.
    try {
      CAppContext context;
      PrintFacts(context.SysInfo(), json, out);
    } catch (const std::bad_alloc& e) {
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
