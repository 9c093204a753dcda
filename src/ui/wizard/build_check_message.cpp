/*
 * Turns the outcome of a pre-build check into the message box text and the id of the control that
 * should take the focus. Only an unpackable item gets a text built from the project's list; each
 * other failure maps to a fixed text or the folder's load error.
 */
#include "ui/wizard/build_check_message.h"

#include "app/check_texts.h"
#include "package/names/display_path.h"

namespace qorv::ui {
namespace {

std::string UnpackableMessage(const CSourceList& list, const BuildCheckResult& check) {
  const SourceRow& row = list.Row(check.row);
  // With no other row, the item's own problems are named; otherwise the problem is the one
  // CaseTwinProblem words from the other row's real path.
  const std::string problem =
      check.other == CSourceList::npos ? RowProblemsText(row) : CaseTwinProblem(list.Row(check.other).realPath);
  return "\"" + DisplayPath(row.realPath) + "\" cannot be packed: " + problem + ". Rename it or uncheck it.";
}

}  // namespace

int CheckFocusControl(BuildCheck check) {
  switch (check) {
    case BuildCheck::Ok: return 0;
    case BuildCheck::NoSourceFolder:
    case BuildCheck::UnpackableItem:
    case BuildCheck::UnreadableFolder: return kControlFileList;
    case BuildCheck::NoOutputFile: return kControlOutput;
    case BuildCheck::NoStartup: return kControlStartup;
  }
  // Reached only for a value outside the enumeration, which is treated like Ok.
  return 0;
}

std::string CheckMessage(const CProject& project, const BuildCheckResult& check) {
  switch (check.check) {
    case BuildCheck::Ok: return {};
    case BuildCheck::NoSourceFolder: return kMsgEnterSourceFolder;
    case BuildCheck::NoOutputFile: return kMsgEnterOutputFile;
    case BuildCheck::NoStartup: return kMsgSelectStartup;
    case BuildCheck::UnpackableItem: return UnpackableMessage(project.List(), check);
    case BuildCheck::UnreadableFolder: return FolderReadErrorText(project.List().LoadError());
  }
  return {};
}

}  // namespace qorv::ui
