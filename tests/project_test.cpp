#include "package/project/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "package/names/display_path.h"
#include "package/project/project_build_settings.h"
#include "package/project/project_file.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qorv {
namespace {

using test::TempDir;
using Lines = std::vector<std::string>;

CCanonicalPath FolderPath(const TempDir& dir) {
  CCanonicalPath p;
  p.Combine(dir.Path());
  p.AddTrailingSeparator();
  return p;
}

Lines Unchecked(const CProject& project) {
  Lines out;
  for (const SourceRow& row : project.List().Rows())
    if (!row.checked) out.push_back(row.name);
  return out;
}

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("main.tvx", "");
    dir.WriteFile("other.tvx", "");
    dir.WriteFile("older.txt", "");
    dir.WriteFile("images/logo.gif", "");
    dir.WriteFile("Docs/Readme.TXT", "");
  }
  // Loads the folder with this project file (none when lines is empty).
  void LoadWith(const std::string& content) {
    if (!content.empty()) dir.WriteFile("tarvel.dwf", content);
    ASSERT_TRUE(project.LoadSourceFolder(FolderPath(dir)));
  }
  TempDir dir;
  CProject project;
};

TEST_F(ProjectTest, LoadingResetsAndAppliesTheProjectFile) {
  LoadWith("OUTPUT out.exe\r\n");
  EXPECT_EQ(project.Folder(), dir.Path() + "/");
  EXPECT_EQ(project.Output(), "out.exe");
  EXPECT_TRUE(project.IsApplication());
  EXPECT_EQ(Unchecked(project), Lines{"tarvel.dwf"});
  EXPECT_EQ(project.SelectedStartup(), "main.tvx");
  EXPECT_TRUE(project.ProjectFileStatus().ok()) << project.ProjectFileStatus().message;

  // A second load starts over: nothing of the first project survives.
  dir.WriteFile("tarvel.dwf", "TYPE Library\r\nEXCLUDE older.txt\r\n");
  project.SetOutput("changed");
  ASSERT_TRUE(project.LoadSourceFolder(FolderPath(dir)));
  EXPECT_EQ(project.Output(), "");
  EXPECT_TRUE(project.IsLibrary());
  EXPECT_EQ(Unchecked(project), (Lines{"older.txt", "tarvel.dwf"}));
}

TEST_F(ProjectTest, KeysAndValuesIgnoreCaseAndLaterLinesWin) {
  LoadWith(
      "type library\r\n"
      "TYPE\tApplication\r\n"  // no blank after the key: ignored
      "output  first.tvl \r\n"
      "Output second.tvl\r\n"
      "STARTUP Other.TVX\r\n"
      "COMMENT whatever\r\n");
  EXPECT_TRUE(project.IsLibrary());
  EXPECT_EQ(project.Output(), "second.tvl");
  EXPECT_EQ(project.Startup(), "Other.TVX");
  EXPECT_EQ(project.SelectedStartup(), "other.tvx");

  project.ApplyProjectFile({"TYPE Library", "TYPE Application"});
  EXPECT_TRUE(project.IsApplication());
}

TEST_F(ProjectTest, ExcludeUnchecksTheRowOfThatWholeName) {
  LoadWith(
      "EXCLUDE old\r\n"                // stale: must not hit older.txt
      "EXCLUDE images\r\n"             // the folder row only, not its content
      "EXCLUDE DOCS\\README.TXT\r\n"); // case is ignored
  EXPECT_EQ(Unchecked(project), (Lines{"docs\\readme.txt", "images", "tarvel.dwf"}));
  EXPECT_TRUE(project.List().Row(project.List().Find("older.txt")).checked);
}

TEST_F(ProjectTest, StartupLineSelectsWholeNamesAndExcludedPagesLeave) {
  LoadWith("STARTUP other\r\n");  // a prefix selects nothing
  EXPECT_EQ(project.SelectedStartup(), "main.tvx");

  LoadWith("STARTUP other.tvx\r\nEXCLUDE other.tvx\r\n");
  EXPECT_EQ(project.List().StartupPages(), Lines{"main.tvx"});
  EXPECT_EQ(project.SelectedStartup(), "main.tvx");

  LoadWith("STARTUP other.tvx\r\nEXCLUDE main.tvx\r\n");
  EXPECT_EQ(project.SelectedStartup(), "other.tvx");
}

TEST_F(ProjectTest, LinesApplyInFileOrder) {
  // Each line sees the startup-page list as the lines before it left it.
  dir.WriteFile("zed.tvx", "");
  LoadWith("STARTUP other.tvx\r\nEXCLUDE zed.tvx\r\nSTARTUP missing.tvx\r\n");
  EXPECT_EQ(project.SelectedStartup(), "other.tvx");
  EXPECT_EQ(project.Startup(), "missing.tvx");

  LoadWith("EXCLUDE other.tvx\r\nSTARTUP other.tvx\r\n");
  EXPECT_EQ(project.SelectedStartup(), "main.tvx");
  LoadWith("EXCLUDE main.tvx\r\nEXCLUDE other.tvx\r\n");
  EXPECT_EQ(project.List().StartupPages(), Lines{"zed.tvx"});
  EXPECT_EQ(project.SelectedStartup(), "zed.tvx");
}

TEST_F(ProjectTest, BuildLinesRoundTripThroughTheProjectFile) {
  LoadWith("OUTPUT old.exe\r\n");
  project.SetOutput("  out.exe\t");
  project.List().SetChecked(project.List().Find("older.txt"), false);
  project.List().SetChecked(project.List().Find("images\\logo.gif"), false);
  ASSERT_TRUE(project.SelectStartup("other.tvx"));

  BuildCheckResult check = project.CheckBeforeBuild();
  ASSERT_TRUE(check.Passed()) << int(check.check);
  const Lines expected = {"OUTPUT out.exe", "STARTUP other.tvx", "TYPE Application", "EXCLUDE images\\logo.gif",
                          "EXCLUDE older.txt", "EXCLUDE tarvel.dwf"};
  EXPECT_EQ(check.lines, expected);
  const Status saved = project.SaveProjectFile(check.lines);
  ASSERT_TRUE(saved.ok()) << saved.message;
  EXPECT_EQ(test::ReadFileBytes(dir / "tarvel.dwf"),
            "OUTPUT out.exe\r\nSTARTUP other.tvx\r\nTYPE Application\r\nEXCLUDE images\\logo.gif\r\n"
            "EXCLUDE older.txt\r\nEXCLUDE tarvel.dwf\r\n");

  // Loading it back restores the same state, and a second build writes the same lines.
  CProject again;
  ASSERT_TRUE(again.LoadSourceFolder(FolderPath(dir)));
  EXPECT_EQ(again.Output(), "out.exe");
  EXPECT_EQ(again.SelectedStartup(), "other.tvx");
  EXPECT_EQ(again.CheckBeforeBuild().lines, expected);

  again.SetKind(OutputKind::Library);
  EXPECT_EQ(again.CheckBeforeBuild().lines,
            (Lines{"OUTPUT out.exe", "TYPE Library", "EXCLUDE images\\logo.gif", "EXCLUDE older.txt",
                   "EXCLUDE tarvel.dwf"}));
}

// The front ends word each check and choose the control it leads to
// (tests/ui/build_check_message_test.cpp); the core says which one failed.
TEST_F(ProjectTest, ChecksBeforeBuildStopAtTheFirstThatFails) {
  auto expectFailure = [&](BuildCheck check) {
    const BuildCheckResult r = project.CheckBeforeBuild();
    EXPECT_EQ(r.check, check);
    EXPECT_EQ(r.row, CSourceList::npos);
    EXPECT_TRUE(r.lines.empty());
  };

  // Nothing loaded: no rows.
  expectFailure(BuildCheck::NoSourceFolder);

  LoadWith("");
  for (size_t i = 0; i < project.List().RowCount(); ++i) project.List().SetChecked(i, false);
  expectFailure(BuildCheck::NoSourceFolder);
  project.List().SetChecked(project.List().Find("older.txt"), true);

  project.SetOutput(" \t ");
  expectFailure(BuildCheck::NoOutputFile);
  project.SetOutput("out.exe");

  // Every page unchecked: an Application has no startup page, a Library needs none.
  expectFailure(BuildCheck::NoStartup);
  project.SetKind(OutputKind::Library);
  EXPECT_TRUE(project.CheckBeforeBuild().Passed());
}

TEST(ProjectProblemTest, CheckedRowsThatCannotBeCarriedStopTheBuild) {
  TempDir dir;
  dir.WriteFile("main.tvx", "");
  dir.WriteFile("Notes.txt", "");
  dir.WriteFile("NOTES.txt", "");
  dir.WriteFile("line\nbreak.txt", "");
  CProject project;
  ASSERT_TRUE(project.LoadSourceFolder(FolderPath(dir)));
  project.SetOutput("out.tvl");

  BuildCheckResult r = project.CheckBeforeBuild();
  EXPECT_EQ(r.check, BuildCheck::UnpackableItem);
  EXPECT_EQ(project.List().Row(r.row).name, "line\nbreak.txt");
  EXPECT_EQ(project.List().Row(r.row).problems, std::vector<RowProblem>{{RowProblem::kLineBreak}});
  EXPECT_EQ(r.other, CSourceList::npos);

  // Unchecked, it is no longer packed. A Name with a line break cannot be an
  // EXCLUDE line, so none is written for it.
  project.List().SetChecked(r.row, false);
  r = project.CheckBeforeBuild();
  EXPECT_EQ(r.check, BuildCheck::UnpackableItem);
  ASSERT_NE(r.row, CSourceList::npos);
  ASSERT_NE(r.other, CSourceList::npos);
  EXPECT_EQ(project.List().Row(r.row).realPath, "NOTES.txt");
  EXPECT_EQ(project.List().Row(r.other).realPath, "Notes.txt");

  // An EXCLUDE line of a Name that two items share unchecks both.
  project.ApplyProjectFile({"EXCLUDE notes.txt"});
  r = project.CheckBeforeBuild();
  ASSERT_TRUE(r.Passed()) << int(r.check);
  EXPECT_EQ(r.lines, (Lines{"OUTPUT out.tvl", "STARTUP main.tvx", "TYPE Application", "EXCLUDE notes.txt",
                            "EXCLUDE notes.txt"}));
}

// Case twins: Names that a reader ignoring case cannot tell apart, under
// full Unicode simple case folding. Only twins that are both checked
// conflict; unchecking either one of a pair settles it.
TEST(ProjectProblemTest, CheckedCaseTwinsStopTheBuildUntilOneIsUnchecked) {
  struct Case {
    std::vector<std::string> files;
    int pairs;  // twin pairs among the rows
  } const cases[] = {
      {{"A.txt", "a.txt"}, 1},
      {{"\xC3\x84rger.txt", "\xC3\xA4rger.txt"}, 1},              // Ärger, ärger
      {{"\xCE\xA3\xCE\xBF.txt", "\xCF\x82\xCE\xBF.txt"}, 1},  // Σο, ςο
      {{"\xE1\xBA\x9E.txt", "\xC3\x9F.txt"}, 1},                // capital and small sharp s
      {{"\xE2\x84\xAA.txt", "k.txt"}, 1},                       // Kelvin sign, k
      {{"\xC3\x84/x.txt", "\xC3\xA4/X.txt"}, 2},                  // two folders and their files
      {{"\xC3\x84rger.txt", "Aerger.txt"}, 0},
      {{"\xEF\xAC\x81.txt", "fi.txt"}, 0},  // a ligature folds to no two letters
      {{"stra\xC3\x9F" "e.txt", "strasse.txt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0] + " / " + c.files[1]);
    TempDir dir;
    for (const std::string& f : c.files) dir.WriteFile(f, f);
    // Unchecks one row of each reported pair until the checks pass; returns
    // how many it took.
    auto settle = [&](bool uncheckReported) {
      CProject project;
      EXPECT_TRUE(project.LoadSourceFolder(FolderPath(dir)));
      project.SetOutput("out.tvl");
      project.SetKind(OutputKind::Library);
      for (const SourceRow& row : project.List().Rows()) EXPECT_TRUE(row.problems.empty()) << row.realPath;
      int steps = 0;
      for (BuildCheckResult r = project.CheckBeforeBuild(); !r.Passed() && steps <= 4; r = project.CheckBeforeBuild()) {
        EXPECT_EQ(r.check, BuildCheck::UnpackableItem);
        size_t first = CSourceList::npos;
        const size_t twin = project.List().FindCheckedTwin(&first);
        EXPECT_NE(twin, CSourceList::npos);
        if (twin == CSourceList::npos) break;
        EXPECT_EQ(r.row, first);
        EXPECT_EQ(r.other, twin);
        project.List().SetChecked(uncheckReported ? first : twin, false);
        ++steps;
      }
      return steps;
    };
    EXPECT_EQ(settle(true), c.pairs);
    EXPECT_EQ(settle(false), c.pairs);
  }
}

TEST(ProjectProblemTest, UnreadableFoldersStopTheBuildByName) {
  TempDir dir;
  dir.WriteFile("p/main.tvx", "");
  dir.WriteFile("p/locked/secret.txt", "");
  dir.MakeDir("top");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "p").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "p/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "top").c_str(), 0), 0);
  std::string why;
  const bool ok = test::RunUnprivileged(
      [&] {
        CProject project;
        CCanonicalPath p;
        p.Combine(dir / "p/");
        if (!project.LoadSourceFolder(p)) return false;
        project.SetOutput("out.tvl");
        BuildCheckResult r = project.CheckBeforeBuild();
        const bool refused = r.check == BuildCheck::UnpackableItem && r.row == project.List().Find("locked") &&
                             r.other == CSourceList::npos &&
                             project.List().Row(r.row).problems ==
                                 std::vector<RowProblem>{{RowProblem::kContentUnreadable, EACCES}};
        project.List().SetChecked(project.List().Find("locked"), false);
        const bool passes = project.CheckBeforeBuild().Passed();
        CCanonicalPath t;
        t.Combine(dir / "top/");
        if (!project.LoadSourceFolder(t)) return false;
        project.SetOutput("out.tvl");
        r = project.CheckBeforeBuild();
        const bool top = r.check == BuildCheck::UnreadableFolder && project.List().LoadError().folder == dir / "top/" &&
                         project.List().LoadError().err == EACCES;
        return refused && passes && top;
      },
      &why);
  EXPECT_TRUE(ok) << why;
  ::chmod((dir / "p/locked").c_str(), 0700);
  ::chmod((dir / "top").c_str(), 0700);
}

// A package written into its own source folder was listed, checked and then
// refused at the next build: the row of the output starts unchecked.
TEST_F(ProjectTest, TheOutputFileRowStartsUncheckedByInodeOrPath) {
  dir.WriteFile("out/app.tvl", "old package");
  dir.WriteFile("same.bin", "same length");  // equal size, another file
  ASSERT_EQ(::link((dir / "out/app.tvl").c_str(), (dir / "twin.tvl").c_str()), 0);
  struct Case {
    const char* projectFile;
    Lines unchecked;
  };
  const Case cases[] = {
      // Relative to the folder, also through "." and "..". Its hard link is
      // the same file (device and inode) and is left out as well.
      {"OUTPUT out/app.tvl\r\n", {"out\\app.tvl", "tarvel.dwf", "twin.tvl"}},
      {"OUTPUT ./images/../out/app.tvl\r\n", {"out\\app.tvl", "tarvel.dwf", "twin.tvl"}},
      {"OUTPUT twin.tvl\r\n", {"out\\app.tvl", "tarvel.dwf", "twin.tvl"}},
      // Not written yet: the row of that path (none here), nothing else.
      {"OUTPUT new.tvl\r\n", {"tarvel.dwf"}},
      // Outside the folder: no row.
      {"OUTPUT ../elsewhere.tvl\r\n", {"tarvel.dwf"}},
  };
  for (const Case& c : cases) {
    LoadWith(c.projectFile);
    EXPECT_EQ(Unchecked(project), c.unchecked) << c.projectFile;
  }
  // The absolute path counts too.
  LoadWith("OUTPUT " + (dir / "out/app.tvl") + "\r\n");
  EXPECT_EQ(Unchecked(project), (Lines{"out\\app.tvl", "tarvel.dwf", "twin.tvl"}));

  // A file that does not exist yet is found by its path once it is listed:
  // a later change of the output name unchecks the new one.
  LoadWith("OUTPUT new.tvl\r\n");
  project.SetOutput("main.tvx");
  EXPECT_EQ(Unchecked(project), (Lines{"main.tvx", "tarvel.dwf"}));
  // Setting the same name again leaves a mark the user put back.
  project.List().SetChecked(project.List().Find("main.tvx"), true);
  project.SetOutput("main.tvx");
  EXPECT_EQ(Unchecked(project), Lines{"tarvel.dwf"});
}

// After a build the folder is scanned again: the new package shows up
// unchecked, new files arrive checked, vanished rows leave, and every mark
// the user set since the load stays, though the project file says otherwise.
TEST_F(ProjectTest, RescanKeepsTheMarksAndUnchecksTheNewOutput) {
  LoadWith("OUTPUT out.tvl\r\nTYPE Library\r\nEXCLUDE older.txt\r\n");
  project.List().SetChecked(project.List().Find("older.txt"), true);
  project.List().SetCheckedBelow(project.List().Find("images"), false);
  project.List().SetChecked(project.List().Find("tarvel.dwf"), true);
  project.SelectStartup("other.tvx");
  dir.WriteFile("out.tvl", "package");
  dir.WriteFile("images/new.gif", "");
  ASSERT_EQ(::unlink((dir / "Docs/Readme.TXT").c_str()), 0);

  project.Rescan();
  EXPECT_EQ(Unchecked(project), (Lines{"images", "images\\logo.gif", "out.tvl"}));
  EXPECT_NE(project.List().Find("images\\new.gif"), CSourceList::npos);
  EXPECT_EQ(project.List().Find("docs\\readme.txt"), CSourceList::npos);
  EXPECT_EQ(project.List().RowCheckState(project.List().Find("images")), CheckState::Partial);
  EXPECT_EQ(project.SelectedStartup(), "other.tvx");
  EXPECT_EQ(project.Output(), "out.tvl");
  EXPECT_TRUE(project.IsLibrary());
}

TEST(ProjectLoadTest, OnlyAnExistingFolderBecomesCurrent) {
  TempDir dir;
  dir.WriteFile("a.txt", "");
  dir.WriteFile("tarvel.dwf", "OUTPUT kept.tvl\r\n");
  CProject project;
  ASSERT_TRUE(project.LoadSourceFolder(FolderPath(dir)));

  CCanonicalPath missing;
  missing.Combine(dir / "missing/");
  CCanonicalPath file;
  file.Combine(dir / "a.txt");
  CCanonicalPath drive;
  drive.Combine(std::string("C:\\"));
  for (const CCanonicalPath& candidate : {missing, file, drive}) {
    EXPECT_FALSE(project.LoadSourceFolder(candidate)) << candidate.Utf8();
    EXPECT_EQ(project.Folder(), dir.Path() + "/");
    EXPECT_EQ(project.Output(), "kept.tvl");
    EXPECT_EQ(project.List().RowCount(), 2u);
  }

  // Without a trailing separator the folder still ends with one once loaded.
  CCanonicalPath bare;
  bare.Combine(dir.Path());
  ASSERT_TRUE(project.LoadSourceFolder(bare));
  EXPECT_EQ(project.ProjectFilePath(), dir.Path() + "/tarvel.dwf");
}

// Command-line paths: a folder opens itself, an existing file the folder
// that holds it; a path that names nothing opens nothing (no parent of it).
// Existence is decided on the path as it is then used.
TEST(ProjectCommandLineTest, ArgumentsOpenTheFolderTheyName) {
  TempDir dir;
  dir.WriteFile("proj/tarvel.dwf", "OUTPUT p.tvl\r\n");
  dir.WriteFile("proj/main.tvx", "");
  dir.WriteFile("proj/C:x", "");
  const std::string proj = dir / "proj/";
  struct Case {
    std::string argument;
    std::optional<std::string> folder;  // nothing: an error
  } const cases[] = {
      {dir / "proj", proj},
      {dir / "proj/", proj},
      {dir / "proj/tarvel.dwf", proj},
      {dir / "proj/./x/../tarvel.dwf", proj},
      {"  " + dir / "proj", proj},            // leading blanks are dropped, and the rest decides
      {"/" + dir / "proj", proj},             // "//" is the root on Linux, not a UNC host
      {"///" + dir / "proj/tarvel.dwf", proj},
      {dir / "proj/C:x", proj},               // a colon makes no drive in a Linux path
      {dir / "porj", std::nullopt},           // a typo does not open the parent
      {dir / "proj/missing.dwf", std::nullopt},
      {dir / "nothing/tarvel.dwf", std::nullopt},
      {"   ", std::nullopt},
      {"C:\\proj\\tarvel.dwf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto candidate = CProject::CommandLineCandidate(c.argument);
    ASSERT_EQ(candidate.has_value(), c.folder.has_value());
    if (candidate) {
      EXPECT_EQ(candidate->Utf8(), *c.folder);
      EXPECT_TRUE(candidate->IsPosix());
    } else {
      EXPECT_FALSE(candidate.error().message.empty());
    }
  }

  CProject project;
  ASSERT_TRUE(project.OpenCommandLine(dir / "proj").ok());
  EXPECT_EQ(project.Folder(), proj);
  EXPECT_EQ(project.Output(), "p.tvl");
  const Status missing = project.OpenCommandLine(dir / "nothing/tarvel.dwf");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.message, "No such file or directory");
  EXPECT_EQ(project.Folder(), proj);

  // Relative arguments count from the working folder; leading blanks go.
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  const auto fromProj = CProject::CommandLineCandidate("proj");
  const auto fromFile = CProject::CommandLineCandidate(" proj/tarvel.dwf");
  const auto fromMissing = CProject::CommandLineCandidate("proj/none.dwf");
  ASSERT_EQ(::chdir(saved), 0);
  // getcwd gives the resolved folder, which may differ from TMPDIR's spelling.
  char real[4096];
  ASSERT_NE(::realpath(dir.Path().c_str(), real), nullptr);
  ASSERT_TRUE(fromProj && fromFile);
  EXPECT_EQ(fromProj->Utf8(), std::string(real) + "/proj/");
  EXPECT_EQ(fromFile->Utf8(), std::string(real) + "/proj/");
  EXPECT_FALSE(fromMissing);
}

TEST(ProjectFileTest, ReadSplitsTrimsAndStopsAtAZeroByte) {
  TempDir dir;
  dir.WriteFile("a.dwf", std::string("  OUTPUT x \r\n\r\n\tTYPE Library\rEXCLUDE a\n\n EXCLUDE b\0EXCLUDE c\r\n", 61));
  const Result<Lines> read = ReadProjectFile(dir / "a.dwf");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, (Lines{"OUTPUT x", "TYPE Library", "EXCLUDE a", "EXCLUDE b"}));
  const Result<Lines> missing = ReadProjectFile(dir / "missing.dwf");
  ASSERT_TRUE(missing.has_value()) << missing.error().message;  // missing is not an error
  EXPECT_EQ(*missing, Lines{});
}

TEST(ProjectFileTest, ReadRefusesWhatIsNoProjectFile) {
  TempDir dir;
  // A sparse file over the limit is refused without being read.
  const std::string huge = dir / "huge.dwf";
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(kMaxProjectFileBytes) + 1), 0);
  ::close(fd);
  // The reason of a refusal, or "" when there was a value.
  const auto refusal = [](const Result<Lines>& r) { return r ? std::string() : r.error().message; };
  const Result<Lines> tooLarge = ReadProjectFile(huge);
  EXPECT_EQ(refusal(tooLarge), "Cannot read project file \"" + huge + "\": it is larger than 16 MiB");
  EXPECT_EQ(tooLarge.status().path, huge);

  // A FIFO would block a plain open and read.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_NE(refusal(ReadProjectFile(dir / "fifo")).find("not a regular file"), std::string::npos);

  dir.MakeDir("folder.dwf");
  EXPECT_FALSE(refusal(ReadProjectFile(dir / "folder.dwf")).empty());

  // The project loads as if the file were empty, and says why.
  dir.WriteFile("p/main.tvx", "");
  ASSERT_EQ(::mkfifo((dir / "p/tarvel.dwf").c_str(), 0600), 0);
  CProject project;
  CCanonicalPath p;
  p.Combine(dir / "p/");
  ASSERT_TRUE(project.LoadSourceFolder(p));
  EXPECT_FALSE(project.ProjectFileStatus().ok());
  EXPECT_NE(project.ProjectFileStatus().message.find("tarvel.dwf"), std::string::npos);
  EXPECT_EQ(project.SelectedStartup(), "main.tvx");
}

TEST(ProjectFileTest, WriteReplacesTheFileWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir / "tarvel.dwf";
  dir.WriteFile("tarvel.dwf", "old\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Status status = WriteProjectFile(path, {"OUTPUT a", "TYPE Library"});
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(test::ReadFileBytes(path), "OUTPUT a\r\nTYPE Library\r\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::ListFolder(dir.Path()), "tarvel.dwf");  // no temporary left

  // A line break inside a line would add lines of its own.
  status = WriteProjectFile(path, {"EXCLUDE x\r\nOUTPUT /etc/passwd"});
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message.find("line break"), std::string::npos) << status.message;
  EXPECT_EQ(test::ReadFileBytes(path), "OUTPUT a\r\nTYPE Library\r\n");

  // The rename fails onto a folder: the temporary goes, the error names the file.
  dir.MakeDir("sub/tarvel.dwf");
  status = WriteProjectFile(dir / "sub/tarvel.dwf", {"OUTPUT b"});
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message.find(dir / "sub/tarvel.dwf"), std::string::npos) << status.message;
  EXPECT_EQ(test::ListFolder(dir / "sub"), "tarvel.dwf");

  EXPECT_FALSE(WriteProjectFile(dir / "no/such/tarvel.dwf", {"OUTPUT c"}).ok());

  // Through a link the file it points to is rewritten and the link stays.
  dir.WriteFile("real.dwf", "x\r\n");
  ASSERT_EQ(::symlink("real.dwf", (dir / "link.dwf").c_str()), 0);
  status = WriteProjectFile(dir / "link.dwf", {"OUTPUT d"});
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(test::ReadFileBytes(dir / "real.dwf"), "OUTPUT d\r\n");
  ASSERT_EQ(::lstat((dir / "link.dwf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A folder that takes no new file: a writable project file is rewritten in
// place, longer or shorter; one that is not writable is reported.
TEST(ProjectFileTest, WriteInPlaceWhenTheFolderTakesNoNewFile) {
  TempDir dir;
  dir.WriteFile("p/tarvel.dwf", "OUTPUT a rather long old line\r\nTYPE Library\r\n");
  dir.WriteFile("q/tarvel.dwf", "OUTPUT kept\r\n");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "p/tarvel.dwf").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "q/tarvel.dwf").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "p").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((dir / "q").c_str(), 0555), 0);
  std::string why;
  const bool ok = test::RunUnprivileged(
      [&] {
        const bool shorter = WriteProjectFile(dir / "p/tarvel.dwf", {"OUTPUT b"}).ok() &&
                             test::ReadFileBytes(dir / "p/tarvel.dwf") == "OUTPUT b\r\n";
        const std::vector<std::string> many(40, "EXCLUDE some\\longer\\name.txt");
        std::string expected;
        for (const std::string& line : many) expected += line + "\r\n";
        const bool longer = WriteProjectFile(dir / "p/tarvel.dwf", many).ok() &&
                            test::ReadFileBytes(dir / "p/tarvel.dwf") == expected;
        const bool nothingNew = test::ListFolder(dir / "p") == "tarvel.dwf";
        const Status denied = WriteProjectFile(dir / "q/tarvel.dwf", {"OUTPUT c"});
        const bool refused = !denied.ok() &&
                             denied.message == "Cannot write project file \"" + dir / "q/tarvel.dwf" +
                                          "\": cannot create a temporary file in " + dir / "q" + ": Permission denied" &&
                             test::ReadFileBytes(dir / "q/tarvel.dwf") == "OUTPUT kept\r\n";
        return shorter && longer && nothingNew && refused;
      },
      &why);
  EXPECT_TRUE(ok) << why;
  ::chmod((dir / "p").c_str(), 0755);
  ::chmod((dir / "q").c_str(), 0755);
}

TEST(ProjectBuildSettingsTest, TheWorkerSeesTheProject) {
  TempDir dir;
  dir.WriteFile("main.tvx", "<p/>");
  dir.WriteFile("Pics/Logo.GIF", std::string(2000, 'g'));
  dir.WriteFile("tarvel.dwf", "OUTPUT ../out.exe\r\nSTARTUP main.tvx\r\nTYPE Application\r\n");
  CProject project;
  ASSERT_TRUE(project.LoadSourceFolder(FolderPath(dir)));
  // The front end words a row's problems; only rows that have some ask.
  CProjectBuildSettings settings(project, [](const SourceRow& row) { return "words for " + row.realPath; });

  EXPECT_EQ(settings.Folder(), dir.Path() + "/");
  EXPECT_EQ(settings.OutputName(), "../out.exe");
  EXPECT_TRUE(settings.IsApplication());
  EXPECT_FALSE(settings.IsLibrary());
  EXPECT_EQ(settings.StartupPage(), "main.tvx");
  ASSERT_EQ(settings.RowCount(), 4u);

  struct Expected {
    bool checked;
    const char* name;
    bool folder;
    const char* realPath;
  } const rows[] = {
      {true, "main.tvx", false, "main.tvx"},
      {true, "pics", true, "Pics"},
      {true, "pics\\logo.gif", false, "Pics/Logo.GIF"},
      {false, "tarvel.dwf", false, "tarvel.dwf"},
  };
  for (size_t i = 0; i < 4; ++i) {
    const BuildRow row = settings.Row(i);
    EXPECT_EQ(row.checked, rows[i].checked) << i;
    EXPECT_EQ(row.name, rows[i].name) << i;
    EXPECT_EQ(row.folder, rows[i].folder) << i;
    EXPECT_EQ(row.realPath, rows[i].realPath) << i;
    EXPECT_EQ(row.problem, "") << i;
  }
  project.SetKind(OutputKind::Library);
  EXPECT_TRUE(settings.IsLibrary());
}

TEST(ProjectBuildSettingsTest, ARowThatCannotBePackedCarriesTheFrontEndsWords) {
  TempDir dir;
  dir.WriteFile("fine.txt", "");
  dir.WriteFile("two\nlines.txt", "");
  CProject project;
  ASSERT_TRUE(project.LoadSourceFolder(FolderPath(dir)));
  CProjectBuildSettings settings(project, [](const SourceRow& row) {
    return row.problems == std::vector<RowProblem>{{RowProblem::kLineBreak}} ? "a line break" : "something else";
  });
  ASSERT_EQ(settings.RowCount(), 2u);
  EXPECT_EQ(settings.Row(0).problem, "");
  EXPECT_EQ(settings.Row(1).problem, "a line break");
}

}  // namespace
}  // namespace qorv
