/*
 * Gathers everything that blocks a build into one list: project-wide problems first, then per-item
 * ones in row order. Each problem is paired with the item's Name, or with an empty name for the
 * project.
 */
#include "package/build_problems.h"

#include <unordered_map>

#include "package/display_path.h"
#include "package/project_file.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

void AddSelectionProblems(const CProject& project, std::vector<BuildProblem>& problems) {
  const CSourceList& list = project.List();
  bool anyChecked = false;
  for (const SourceRow& row : list.Rows()) anyChecked = anyChecked || row.checked;
  if (!anyChecked) {
    // An empty list with a load error means the folder could not be read, so that error is shown
    // instead of the request to enter a folder.
    const bool unreadable = list.RowCount() == 0 && !list.LoadError().empty();
    problems.push_back({"", unreadable ? list.LoadError() : kMsgEnterSourceFolder});
  }
  if (TrimWhiteSpace(project.Output()).empty()) problems.push_back({"", kMsgEnterOutputFile});
  if (!project.IsLibrary() && project.SelectedStartup().empty()) problems.push_back({"", kMsgSelectStartup});
}

void AddItemProblems(const CSourceList& list, std::vector<BuildProblem>& problems) {
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < list.RowCount(); ++i) {
    const SourceRow& row = list.Row(i);
    if (!row.checked) continue;
    if (!row.problem.empty()) problems.push_back({row.name, "cannot be packed: " + row.problem});
    // seen keeps the first row for each case-folded Name; every later match is reported against
    // that first row's path, and unchecked rows never clash.
    const auto [it, inserted] = seen.emplace(FoldCaseSimple(row.name), i);
    if (!inserted) {
      problems.push_back({row.name, "another item, \"" + DisplayPath(list.Row(it->second).realPath) +
                                        "\", has the same name when case is ignored"});
    }
  }
}

}  // namespace

std::vector<BuildProblem> ListBuildProblems(const CProject& project) {
  std::vector<BuildProblem> problems;
  AddSelectionProblems(project, problems);
  AddItemProblems(project.List(), problems);
  return problems;
}

}  // namespace qorv
