/*
 * Collects every reason a project cannot be built yet into one list, rather than stopping at the
 * first. Selection, output and startup problems come first. Then come checked rows that cannot be
 * packed, and checked rows whose case-folded Name repeats an earlier checked row's. Entries carry
 * only the check and row indexes.
 */
#include "package/project/build_problems.h"

#include <unordered_map>

#include "package/names/display_path.h"
#include "package/project/project_file.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

BuildCheckResult Problem(BuildCheck check, size_t row = CSourceList::npos, size_t other = CSourceList::npos) {
  BuildCheckResult result;
  result.check = check;
  result.row = row;
  result.other = other;
  return result;
}

void AddSelectionProblems(const CProject& project, std::vector<BuildCheckResult>& problems) {
  const CSourceList& list = project.List();
  bool anyChecked = false;
  for (const SourceRow& row : list.Rows()) anyChecked = anyChecked || row.checked;
  if (!anyChecked) {
    // UnreadableFolder only when the list has no rows and its load failed; rows that are all
    // unchecked give NoSourceFolder.
    const bool unreadable = list.RowCount() == 0 && bool(list.LoadError());
    problems.push_back(Problem(unreadable ? BuildCheck::UnreadableFolder : BuildCheck::NoSourceFolder));
  }
  if (TrimWhiteSpace(project.Output()).empty()) problems.push_back(Problem(BuildCheck::NoOutputFile));
  if (!project.IsLibrary() && project.SelectedStartup().empty()) problems.push_back(Problem(BuildCheck::NoStartup));
}

void AddItemProblems(const CSourceList& list, std::vector<BuildCheckResult>& problems) {
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < list.RowCount(); ++i) {
    const SourceRow& row = list.Row(i);
    if (!row.checked) continue;
    // A row with its own problems that is also a twin gets two entries.
    if (!row.problems.empty()) problems.push_back(Problem(BuildCheck::UnpackableItem, i));
    // emplace keeps the first index for a folded name: with rows 2, 5 and 7 alike, 5 and 7 each
    // point back to 2.
    const auto [it, inserted] = seen.emplace(FoldCaseSimple(row.name), i);
    if (!inserted) problems.push_back(Problem(BuildCheck::UnpackableItem, i, it->second));
  }
}

}  // namespace

std::vector<BuildCheckResult> ListBuildProblems(const CProject& project) {
  std::vector<BuildCheckResult> problems;
  AddSelectionProblems(project, problems);
  AddItemProblems(project.List(), problems);
  return problems;
}

}  // namespace qorv
