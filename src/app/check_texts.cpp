/*
 * Turns the problems found while scanning a source folder into English sentences. RowProblemText
 * gives one clause per problem kind, RowProblemsText joins a row's clauses with "; ", and the
 * folder and case-twin texts wrap a path in quotes after passing it through DisplayPath.
 */
#include "app/check_texts.h"

#include "package/names/display_path.h"
#include "platform/system_text.h"

namespace qorv {

std::string RowProblemText(const RowProblem& problem) {
  switch (problem.kind) {
    // The stored error number is put into words by SystemText and shown in brackets after the
    // clause.
    case RowProblem::kContentUnreadable: return "its content cannot be read (" + SystemText(problem.err) + ")";
    case RowProblem::kCannotLookAt: return "it cannot be looked at (" + SystemText(problem.err) + ")";
    case RowProblem::kDanglingLink: return "it is a symbolic link whose target cannot be reached";
    case RowProblem::kNotRegular: return "it is not a regular file or folder";
    case RowProblem::kBackslash: return "its path holds a backslash, which a package reads as a folder separator";
    case RowProblem::kNotUtf8: return "its path is not valid UTF-8";
    case RowProblem::kLineBreak: return "its path holds a line break";
    case RowProblem::kControlCharacter: return "its path holds a control character";
  }
  // Reached only for a kind value that none of the cases names, so every input still gets a
  // sentence.
  return "it cannot be packed";
}

std::string RowProblemsText(const SourceRow& row) {
  std::string text;
  for (const RowProblem& problem : row.problems) {
    // A row with no problems gives an empty string; two problems give "first; second".
    if (!text.empty()) text += "; ";
    text += RowProblemText(problem);
  }
  return text;
}

std::string FolderReadErrorText(const FolderReadError& error) {
  return "Cannot read folder \"" + DisplayPath(error.folder) + "\": " + SystemText(error.err);
}

std::string CaseTwinProblem(std::string_view otherRealPath) {
  return "another item, \"" + DisplayPath(otherRealPath) + "\", has the same name when case is ignored";
}

}  // namespace qorv
