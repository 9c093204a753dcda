// list, verify and extract: the package inspector.
#include <ostream>

#include "cli/command.h"
#include "cli/interrupt_scope.h"
#include "cli/json_writer.h"
#include "package/package_extractor.h"
#include "package/package_reader.h"
#include "package/package_verifier.h"
#include "package/source_list.h"
#include "platform/file.h"
#include "platform/unicode.h"

namespace qorv::cli {
namespace {

class ListCommand : public Command {
 public:
  std::string Name() const override { return "list"; }
  std::string Description() const override { return "list the records of a package"; }

  int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override {
    if (WantsHelp(args)) {
      out << "Usage: qorv-pack list PACKAGE [--json]\n\n"
             "Prints the prefix length, the index offset and the package identifier, then one\n"
             "line per record: kind, size in bytes, modified time (UTC) and name (control\n"
             "characters and bytes that are not UTF-8 shown as \\xHH).\n"
             "--json prints {prefix_length, index_offset, identifier, entries: [{name, folder,\n"
             "offset, size, modified}]}; a folder's offset, size and modified are null.\n\n"
             "Exit status: 0 listed, 1 the package is damaged or unreadable, 2 usage error.\n";
      return kExitOk;
    }
    std::string path;
    bool json = false;
    for (const auto& a : args) {
      if (a == "--json") {
        json = true;
      } else if (!a.empty() && a[0] == '-') {
        err << "qorv-pack list: unknown option '" << a << "'\n";
        return kExitUsage;
      } else if (path.empty()) {
        path = a;
      } else {
        err << "qorv-pack list: more than one package given\n";
        return kExitUsage;
      }
    }
    if (path.empty()) {
      err << "qorv-pack list: no package given (see --help)\n";
      return kExitUsage;
    }
    try {
      CPackageReader reader(path);
      const std::string id = reader.Identifier();
      // Records are printed as they are read, so a long index never sits in memory.
      if (json) {
        out << "{\"prefix_length\": " << reader.PrefixLength() << ", \"index_offset\": " << reader.IndexOffset()
            << ", \"identifier\": " << JsonString(id) << ", \"entries\": [";
      } else {
        out << "prefix length: " << reader.PrefixLength() << "\nindex offset:  " << reader.IndexOffset()
            << "\nidentifier:    " << id << "\n";
      }
      bool first = true;
      reader.ForEachRecord([&](const PackageRecord& rec) {
        const std::string name = Utf16ToUtf8(rec.name);
        if (json) {
          out << (first ? "" : ",") << "\n  {\"name\": " << JsonString(name) << ", \"folder\": " << (rec.folder ? "true" : "false");
          if (rec.folder) {
            out << ", \"offset\": null, \"size\": null, \"modified\": null}";
          } else {
            out << ", \"offset\": " << rec.offset << ", \"size\": " << rec.size << ", \"modified\": "
                << JsonString(FormatIsoUtc(rec.modified)) << "}";
          }
        } else if (rec.folder) {
          out << "folder " << std::string(12, ' ') << "-  " << std::string(19, ' ') << "-  " << DisplayPath(name) << "\n";
        } else {
          std::string size = std::to_string(rec.size);
          out << "file   " << std::string(size.size() < 13 ? 13 - size.size() : 0, ' ') << size << "  "
              << FormatIsoUtc(rec.modified) << "  " << DisplayPath(name) << "\n";
        }
        first = false;
        return true;
      });
      if (json) out << (first ? "]}\n" : "\n]}\n");
    } catch (const std::exception& e) {
      out.flush();
      err << "qorv-pack list: " << path << ": " << e.what() << "\n";
      return kExitFailed;
    }
    return kExitOk;
  }
};

class VerifyCommand : public Command {
 public:
  std::string Name() const override { return "verify"; }
  std::string Description() const override { return "check that a package is well formed"; }

  int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override {
    if (WantsHelp(args)) {
      out << "Usage: qorv-pack verify PACKAGE\n\n"
             "Decodes the index and every block and checks the layout: the trailer and its\n"
             "magic, the salt at the head of the index, blocks back to back, each block's size\n"
             "and closing zero byte, and the index ending where the trailer starts.\n"
             "Prints the package identifier.\n\n"
             "Exit status: 0 well formed, 1 damaged (the reason is printed), 2 usage error.\n";
      return kExitOk;
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
      err << "qorv-pack verify: give exactly one package (see --help)\n";
      return kExitUsage;
    }
    const VerifyResult r = VerifyPackage(args[0]);
    if (!r.identifier.empty()) out << "identifier: " << r.identifier << "\n";
    if (!r.ok) {
      out.flush();
      err << "qorv-pack verify: " << args[0] << ": " << r.problem << "\n";
      return kExitFailed;
    }
    out << "ok: " << r.files << " files, " << r.folders << " folders\n";
    return kExitOk;
  }
};

class ExtractCommand : public Command {
 public:
  std::string Name() const override { return "extract"; }
  std::string Description() const override { return "write the folders and files of a package below DIR"; }

  int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override {
    if (WantsHelp(args)) {
      out << "Usage: qorv-pack extract PACKAGE DIR\n\n"
             "Writes every folder and file of the package below DIR (created if missing) and\n"
             "restores the modification times. The whole package is checked first (names and\n"
             "layout, as verify does): a name that would reach outside DIR (a \"..\" component,\n"
             "an absolute path, a link on the way) or holds a control character is refused\n"
             "before anything is written. Each file goes to a temporary file renamed into\n"
             "place, so a file already there is replaced, never written through, and stays\n"
             "as it was when extraction fails or is stopped (Ctrl-C). The package itself\n"
             "is never replaced.\n\n"
             "Exit status: 0 extracted, 1 damaged package, unsafe name or write error,\n"
             "2 usage error.\n";
      return kExitOk;
    }
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0][0] == '-' || args[1][0] == '-') {
      err << "qorv-pack extract: give a package and a folder (see --help)\n";
      return kExitUsage;
    }
    try {
      InterruptScope interrupts;
      ExtractOptions options;
      options.stopRequested = [] { return InterruptScope::Requested(); };
      const ExtractSummary s = ExtractPackage(args[0], args[1], options);
      out << "extracted " << s.files << " files and " << s.folders << " folders to " << args[1] << "\n";
    } catch (const CFileException& e) {
      err << "qorv-pack extract: " << e.FilePath() << ": " << e.what() << "\n";
      return kExitFailed;
    } catch (const std::exception& e) {
      err << "qorv-pack extract: " << args[0] << ": " << e.what() << "\n";
      return kExitFailed;
    }
    return kExitOk;
  }
};

const CommandRegistration kList("list", [] { return std::make_unique<ListCommand>(); });
const CommandRegistration kVerify("verify", [] { return std::make_unique<VerifyCommand>(); });
const CommandRegistration kExtract("extract", [] { return std::make_unique<ExtractCommand>(); });

}  // namespace
}  // namespace qorv::cli
