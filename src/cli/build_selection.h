// What qorv-pack build adds to the wizard's selection: --exclude and
// --include patterns, the --dry-run listing, and the checks before a build
// reported all at once.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "package/project/project.h"

namespace qorv::cli {

struct NamePattern {
  std::string pattern;
  bool include = false;
};

// Applies the patterns in order, then unchecks the output file again, so
// that no pattern packs the package into its successor.
void ApplyNamePatterns(CProject& project, const std::vector<NamePattern>& patterns);

// Prints the Names of the checked rows, one a line, in list order.
void PrintSelectedNames(const CProject& project, std::ostream& out);

// A failed check as qorv-pack words it: the fixed texts, the unreadable
// folder's reason, or an item's Name and why it cannot be packed.
std::string BuildCheckText(const CProject& project, const BuildCheckResult& check);

// Prints every problem that stops the build, with how to leave an item out
// and how to choose the kind when an Application has no startup page.
// Without needsOutput (--dry-run, which writes nothing) a missing output is
// no problem. Returns false when there was none to print.
bool PrintBuildProblems(const CProject& project, std::ostream& err, bool needsOutput = true);

}  // namespace qorv::cli
