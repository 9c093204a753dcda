#include "cli/build_selection.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "app/check_texts.h"
#include "package/project/build_problems.h"
#include "package/names/display_path.h"
#include "package/project/name_patterns.h"

namespace qorv::cli {
namespace {

// What a problem is about, and why: the Name of an item ("" for the
// project) and the text.
std::pair<std::string, std::string> Describe(const CProject& project, const BuildCheckResult& problem) {
  const CSourceList& list = project.List();
  switch (problem.check) {
    case BuildCheck::Ok: break;
    case BuildCheck::NoSourceFolder: return {"", kMsgEnterSourceFolder};
    case BuildCheck::UnreadableFolder: return {"", FolderReadErrorText(list.LoadError())};
    case BuildCheck::NoOutputFile: return {"", kMsgEnterOutputFile};
    case BuildCheck::NoStartup: return {"", kMsgSelectStartup};
    case BuildCheck::UnpackableItem: {
      const SourceRow& row = list.Row(problem.row);
      if (problem.other != CSourceList::npos) return {row.name, CaseTwinProblem(list.Row(problem.other).realPath)};
      return {row.name, "cannot be packed: " + RowProblemsText(row)};
    }
  }
  return {"", ""};
}

// The wizard's "Please select Startup!" names no option. An Application takes
// the project's page, else main.tvx, else the first one, so it fails only
// when the top of the folder has no checked page: the way out is a page or
// the other kind.
constexpr char kChooseKindHint[] =
    "an Application (the kind unless --library or a \"TYPE Library\" line in tarvel.dwf\n"
    "says otherwise) starts with a checked .tvx page at the top of the folder, and there is\n"
    "none: add one, or give --library to build a Library (.tvl), which needs no page.";

}  // namespace

void ApplyNamePatterns(CProject& project, const std::vector<NamePattern>& patterns) {
  if (patterns.empty()) return;
  for (const NamePattern& p : patterns) ApplyNamePattern(project.List(), p.pattern, p.include);
  for (const size_t row : project.FindOutputRows()) project.List().SetChecked(row, false);
}

void PrintSelectedNames(const CProject& project, std::ostream& out) {
  for (const SourceRow& row : project.List().Rows())
    if (row.checked) out << DisplayPath(row.name) << "\n";
}

std::string BuildCheckText(const CProject& project, const BuildCheckResult& check) {
  const auto [name, text] = Describe(project, check);
  return name.empty() ? text : DisplayPath(name) + ": " + text;
}

bool PrintBuildProblems(const CProject& project, std::ostream& err, bool needsOutput) {
  std::vector<BuildCheckResult> problems = ListBuildProblems(project);
  if (!needsOutput) std::erase_if(problems, [](const BuildCheckResult& p) { return p.check == BuildCheck::NoOutputFile; });
  if (problems.empty()) return false;
  bool anyItem = false, noStartup = false;
  for (const BuildCheckResult& p : problems) {
    err << "qorv-pack build: " << BuildCheckText(project, p) << "\n";
    anyItem = anyItem || p.row != CSourceList::npos;
    noStartup = noStartup || p.check == BuildCheck::NoStartup;
  }
  if (noStartup) err << "qorv-pack build: " << kChooseKindHint << "\n";
  if (anyItem) {
    err << "qorv-pack build: to leave an item out, give --exclude with the last part of its Name\n"
           "(a folder leaves out everything below it), or add a line \"EXCLUDE Name\" to tarvel.dwf.\n";
  }
  return true;
}

}  // namespace qorv::cli
