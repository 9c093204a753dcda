#include "cli/build_selection.h"

#include <ostream>

#include "package/build_problems.h"
#include "package/display_path.h"
#include "package/name_patterns.h"

namespace qorv::cli {

void ApplyNamePatterns(CProject& project, const std::vector<NamePattern>& patterns) {
  if (patterns.empty()) return;
  for (const NamePattern& p : patterns) ApplyNamePattern(project.List(), p.pattern, p.include);
  for (const size_t row : project.FindOutputRows()) project.List().SetChecked(row, false);
}

void PrintSelectedNames(const CProject& project, std::ostream& out) {
  for (const SourceRow& row : project.List().Rows())
    if (row.checked) out << DisplayPath(row.name) << "\n";
}

bool PrintBuildProblems(const CProject& project, std::ostream& err) {
  const std::vector<BuildProblem> problems = ListBuildProblems(project);
  if (problems.empty()) return false;
  bool anyItem = false;
  for (const BuildProblem& p : problems) {
    err << "qorv-pack build: ";
    if (!p.name.empty()) err << DisplayPath(p.name) << ": ";
    err << p.text << "\n";
    anyItem = anyItem || !p.name.empty();
  }
  if (anyItem) {
    err << "qorv-pack build: to leave an item out, give --exclude with the last part of its Name\n"
           "(a folder leaves out everything below it), or add a line \"EXCLUDE Name\" to tarvel.dwf.\n";
  }
  return true;
}

}  // namespace qorv::cli
