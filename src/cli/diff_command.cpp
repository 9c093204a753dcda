// diff: which entries two packages disagree on, by content, not by bytes.
#include <ostream>

#include "cli/command.h"
#include "cli/interrupt_scope.h"
#include "cli/json_writer.h"
#include "cli/option_parser.h"
#include "package/names/display_path.h"
#include "package/read/package_diff.h"

namespace qorv::cli {
namespace {

// The order kind, content, size, time is the order used both in the text line and in the JSON
// "what" array.
std::vector<std::string> WhatDiffers(const EntryDifference& d) {
  std::vector<std::string> what;
  if (d.kind) what.push_back("kind");
  if (d.content) what.push_back("content");
  if (d.size) what.push_back("size");
  if (d.time) what.push_back("time");
  return what;
}

// Only "application" takes "an"; any other kind, such as library, takes "a".
std::string WithArticle(const std::string& kind) { return (kind == "application" ? "an " : "a ") + kind; }

void PrintText(const std::string& a, const std::string& b, const PackageDiff& diff, std::ostream& out) {
  // The differences of the whole package, kind and stub, are printed before any entry line.
  if (diff.kindA != diff.kindB) {
    out << "Kinds differ: " << a << " is " << WithArticle(diff.kindA) << ", " << b << " " << WithArticle(diff.kindB) << "\n";
  }
  // stubDiffers is only printed when set, so packages whose stubs were not compared print no stub
  // line.
  if (diff.stubDiffers) out << "Stubs differ: " << a << " and " << b << "\n";
  for (const EntryDifference& d : diff.entries) {
    const std::string name = DisplayPath(d.name);
    switch (d.change) {
      case EntryDifference::Change::OnlyInA: out << "Only in " << a << ": " << name << "\n"; break;
      case EntryDifference::Change::OnlyInB: out << "Only in " << b << ": " << name << "\n"; break;
      case EntryDifference::Change::Differs:
        // A folder against a file gets a line of its own; content, size and time are not listed
        // for it.
        if (d.kind) {
          // folderInA chooses the wording, and the other side is named as the opposite kind.
          out << name << " is a " << (d.folderInA ? "folder" : "file") << " in " << a << " and a "
              << (d.folderInA ? "file" : "folder") << " in " << b << "\n";
          break;
        }
        out << "File " << name << " differs:";
        const std::vector<std::string> what = WhatDiffers(d);
        // Gives lines such as "File a.txt differs: content, size": a space goes before the first
        // item, and a comma and a space before each one after it.
        for (size_t i = 0; i < what.size(); ++i) out << (i ? ", " : " ") << what[i];
        out << "\n";
        break;
    }
  }
}

// Differs breaks out of the switch, so the return after it answers both Differs and any value
// outside the three.
const char* ChangeName(EntryDifference::Change change) {
  switch (change) {
    case EntryDifference::Change::OnlyInA: return "only_in_a";
    case EntryDifference::Change::OnlyInB: return "only_in_b";
    case EntryDifference::Change::Differs: break;
  }
  return "differs";
}

void PrintJson(const std::string& a, const std::string& b, const PackageDiff& diff, std::ostream& out) {
  // same comes from diff.Same(), the same test that chooses the exit status, so the JSON and the
  // status always agree.
  out << "{\"a\": " << JsonString(a) << ", \"b\": " << JsonString(b) << ", \"same\": " << (diff.Same() ? "true" : "false")
      << ", \"kind_a\": " << JsonString(diff.kindA) << ", \"kind_b\": " << JsonString(diff.kindB) << ", \"stub\": "
      << (!diff.stubCompared ? "null" : diff.stubDiffers ? "\"different\"" : "\"same\"") << ", \"differences\": [";
  bool first = true;
  for (const EntryDifference& d : diff.entries) {
    // Every record except the first starts with a comma, and each one starts on a new line, so the
    // array holds one difference per line with no comma at the end.
    out << (first ? "" : ",") << "\n  {\"name\": " << JsonString(d.name) << ", \"change\": \"" << ChangeName(d.change)
        << "\", \"what\": [";
    const std::vector<std::string> what = WhatDiffers(d);
    for (size_t i = 0; i < what.size(); ++i) out << (i ? ", " : "") << "\"" << what[i] << "\"";
    out << "]}";
    first = false;
  }
  // With no differences the array closes on the same line, giving "differences": []}.
  out << (first ? "]}\n" : "\n]}\n");
}

class DiffCommand : public Command {
 public:
  std::string Name() const override { return "diff"; }
  std::string Description() const override { return "name the entries two packages disagree on"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--json", {},
             "print one object: a, b, same, kind_a, kind_b, stub (\"same\",\n"
             "\"different\", or null unless both are Applications) and\n"
             "differences: [{name, change: \"only_in_a\", \"only_in_b\" or\n"
             "\"differs\", what: [\"kind\", \"content\", \"size\", \"time\"]}]"},
            {"--jobs", "N",
             "decode N blocks at a time (default: one per online processor;\n"
             "at most 8 per processor)"}};
  }
  CommandHelp Help() const override {
    return {.head = "Usage: qorv-pack diff A B [--json] [--jobs N]\n\n"
                    "Compares two packages by what they hold, not by their bytes (two builds of one\n"
                    "folder differ in every byte through their keys). Each package is checked whole\n"
                    "as verify checks it, every block decoded on the workers, and a file's content\n"
                    "is the SHA-256 of its inflated bytes. Entries are matched by the name extract\n"
                    "writes them under; times are compared to the whole second, as extract restores\n"
                    "them. One line per difference, in name order:\n"
                    "  Kinds differ: A is an application, B a library\n"
                    "  Stubs differ: A and B         (both Applications; a Library's lead-in is\n"
                    "                                random in every build and never compared)\n"
                    "  Only in A: NAME\n"
                    "  File NAME differs: content, size, time   (those that differ)\n"
                    "  NAME is a folder in A and a file in B\n\n",
            .column = 12,
            .tail = "\nExit status: 0 the same, 1 different, 2 trouble: a damaged or unreadable\n"
                    "package (the reason is printed, nothing on stdout) or a usage error; 130 or\n"
                    "143 when stopped by SIGINT or SIGTERM.\n"};
  }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    // Exactly two positionals, in order A then B. Swapping them swaps only_in_a and only_in_b, but
    // does not change which entries differ.
    if (parsed.positionals.size() != 2) return UsageError("give exactly two packages", err);
    DiffOptions options;
    // ParseJobs fills options.jobs from --jobs and returns a problem text, which is empty when the
    // value is fine or absent.
    if (const std::string problem = ParseJobs(parsed, options.jobs); !problem.empty()) return UsageError(problem, err);
    const std::string& a = parsed.positionals[0];
    const std::string& b = parsed.positionals[1];
    // The scope lives until Run returns, so the stop callback can see a Ctrl-C or SIGTERM while
    // DiffPackages is decoding blocks.
    InterruptScope interrupts;
    options.stop = [] { return InterruptScope::Requested(); };
    const Result<PackageDiff> diff = DiffPackages(a, b, options);
    // The stop is checked before the result, so an interrupted diff exits 130 or 143 even when
    // DiffPackages returned an error because it was stopped.
    if (InterruptScope::Requested()) return StopStatus(InterruptScope::Signal());
    if (!diff) {
      err << "qorv-pack diff: " << DisplayPath(diff.error().path) << ": " << diff.error().message << "\n";
      // A damaged or unreadable package gives 2, kept apart from 1, which means the packages
      // differ; nothing has been written to out.
      return kExitUsage;
    }
    parsed.Has("--json") ? PrintJson(a, b, *diff, out) : PrintText(a, b, *diff, out);
    // Exit 1 here means the packages differ, not that the command failed.
    return diff->Same() ? kExitOk : kExitFailed;
  }
};

const CommandRegistration kDiff("diff", [] { return std::make_unique<DiffCommand>(); });

}  // namespace
}  // namespace qorv::cli
