// The words both front ends give to what the project checks find: the
// exact texts the wizard's message box, its tooltips, qorv-pack and the
// build log show.
#include "app/check_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace qorv {
namespace {

TEST(CheckTexts, EachRowProblemInItsOwnWords) {
  const struct {
    RowProblem problem;
    const char* text;
  } cases[] = {
      {{RowProblem::kContentUnreadable, EACCES}, "its content cannot be read (Permission denied)"},
      {{RowProblem::kCannotLookAt, EACCES}, "it cannot be looked at (Permission denied)"},
      {{RowProblem::kDanglingLink}, "it is a symbolic link whose target cannot be reached"},
      {{RowProblem::kNotRegular}, "it is not a regular file or folder"},
      {{RowProblem::kBackslash}, "its path holds a backslash, which a package reads as a folder separator"},
      {{RowProblem::kNotUtf8}, "its path is not valid UTF-8"},
      {{RowProblem::kLineBreak}, "its path holds a line break"},
      {{RowProblem::kControlCharacter}, "its path holds a control character"},
  };
  for (const auto& c : cases) EXPECT_EQ(RowProblemText(c.problem), c.text);
}

TEST(CheckTexts, ARowsProblemsAreJoinedInTheOrderFound) {
  SourceRow row;
  EXPECT_EQ(RowProblemsText(row), "");
  row.problems = {{RowProblem::kBackslash}, {RowProblem::kNotUtf8}};
  EXPECT_EQ(RowProblemsText(row),
            "its path holds a backslash, which a package reads as a folder separator; its path is not valid UTF-8");
}

TEST(CheckTexts, TheFolderAndTheOtherItemAreNamedAsShown) {
  EXPECT_EQ(FolderReadErrorText({"/tmp/top/", EACCES}), "Cannot read folder \"/tmp/top/\": Permission denied");
  EXPECT_EQ(FolderReadErrorText({"/x/none/", ENOENT}), "Cannot read folder \"/x/none/\": No such file or directory");
  // A name that would send a terminal escape is shown escaped.
  EXPECT_EQ(FolderReadErrorText({"/x/a\nb/", ENOENT}), "Cannot read folder \"/x/a\\x0Ab/\": No such file or directory");
  EXPECT_EQ(CaseTwinProblem("Notes.txt"), "another item, \"Notes.txt\", has the same name when case is ignored");
}

}  // namespace
}  // namespace qorv
