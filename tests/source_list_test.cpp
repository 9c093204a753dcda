#include "package/project/source_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "package/names/display_path.h"
#include "platform/unicode.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qorv {
namespace {

using test::TempDir;

std::vector<std::string> Names(const CSourceList& list) {
  std::vector<std::string> out;
  for (const SourceRow& row : list.Rows()) out.push_back(row.name);
  return out;
}

std::vector<std::string> Unchecked(const CSourceList& list) {
  std::vector<std::string> out;
  for (const SourceRow& row : list.Rows())
    if (!row.checked) out.push_back(row.name);
  return out;
}

const SourceRow& RowNamed(const CSourceList& list, std::string_view name) {
  const size_t i = list.Find(name);
  EXPECT_NE(i, CSourceList::npos) << name;
  return list.Row(i == CSourceList::npos ? 0 : i);
}

void Load(CSourceList& list, const TempDir& dir) { list.Load(dir.Path() + "/"); }

// A small project as a user would have it.
class SourceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("main.tvx", "<main/>");
    dir.WriteFile("Other.tvx", "<other/>");
    dir.WriteFile("tarvel.dwf", "OUTPUT x.tvl\r\n");
    dir.WriteFile("Docs/Readme.TXT", std::string(1500000, 'r'));
    dir.WriteFile("images/logo.gif", "GIF89a");
    dir.WriteFile("images-old/a.gif", "GIF89a");
    dir.WriteFile("pages/main.tvx", "<sub/>");
    dir.WriteFile("sub/tarvel.dwf", "");
    dir.WriteFile(".hidden/visible.txt", "x");
    dir.WriteFile("images/.cache", "x");
    dir.MakeDir("empty");
    dir.SetMTime("main.tvx", 1101920700);  // 2004-12-01 17:05 UTC
  }
  TempDir dir;
  CSourceList list;
};

TEST_F(SourceListTest, RowsAreLowerCaseNamesSortedWithHiddenItemsLeftOut) {
  Load(list, dir);
  const std::vector<std::string> expected = {
      "docs",       "docs\\readme.txt", "empty",    "images",         "images-old",     "images-old\\a.gif",
      "images\\logo.gif", "main.tvx", "other.tvx", "pages", "pages\\main.tvx", "sub", "sub\\tarvel.dwf",
      "tarvel.dwf"};
  EXPECT_EQ(Names(list), expected);

  const SourceRow& readme = RowNamed(list, "docs\\readme.txt");
  EXPECT_EQ(readme.realPath, "Docs/Readme.TXT");
  EXPECT_EQ(readme.FileName(), "Readme.TXT");
  EXPECT_FALSE(readme.folder);
  EXPECT_EQ(readme.size, 1500000u);
  EXPECT_TRUE(readme.problems.empty());

  const SourceRow& docs = RowNamed(list, "docs");
  EXPECT_TRUE(docs.folder);
  EXPECT_EQ(docs.realPath, "Docs");
  EXPECT_EQ(docs.size, 0u);
  EXPECT_TRUE(RowNamed(list, "empty").folder);
  EXPECT_FALSE(RowNamed(list, "sub\\tarvel.dwf").folder);
  EXPECT_EQ(RowNamed(list, "sub\\tarvel.dwf").size, 0u);
  EXPECT_EQ(RowNamed(list, "main.tvx").mtime, 1101920700);

  // Find ignores case and matches whole Names only.
  EXPECT_EQ(list.Find("DOCS\\README.TXT"), list.Find("docs\\readme.txt"));
  EXPECT_EQ(list.Find("doc"), CSourceList::npos);
  EXPECT_EQ(list.Find("docs\\readme.tx"), CSourceList::npos);
}

TEST_F(SourceListTest, OnlyTheTopLevelProjectFileStartsUnchecked) {
  Load(list, dir);
  EXPECT_EQ(Unchecked(list), std::vector<std::string>{"tarvel.dwf"});
  EXPECT_TRUE(RowNamed(list, "sub\\tarvel.dwf").checked);
}

TEST_F(SourceListTest, StartupPagesAreCheckedTopLevelTvxFiles) {
  dir.MakeDir("folder.tvx");  // a folder is never a page
  Load(list, dir);
  EXPECT_EQ(list.StartupPages(), (std::vector<std::string>{"main.tvx", "other.tvx"}));
  EXPECT_EQ(list.SelectedStartup(), "main.tvx");

  list.SetChecked(list.Find("main.tvx"), false);
  EXPECT_EQ(list.StartupPages(), std::vector<std::string>{"other.tvx"});
  EXPECT_EQ(list.SelectedStartup(), "other.tvx");
  list.SetChecked(list.Find("main.tvx"), true);
  EXPECT_EQ(list.SelectedStartup(), "main.tvx");  // main.tvx wins over the first page

  // The project's page wins over main.tvx whenever the list re-selects.
  list.SetPreferredStartup("OTHER.TVX");
  list.SetChecked(list.Find("main.tvx"), false);
  list.SetChecked(list.Find("main.tvx"), true);
  EXPECT_EQ(list.SelectedStartup(), "other.tvx");

  EXPECT_FALSE(list.SelectStartup("other"));  // whole names only
  EXPECT_EQ(list.SelectedStartup(), "other.tvx");
  EXPECT_TRUE(list.SelectStartup("Main.TVX"));
  EXPECT_EQ(list.SelectedStartup(), "main.tvx");
}

TEST(SourceListStartupTest, LookupsMatchWholeNamesNotPrefixes) {
  TempDir dir;
  dir.WriteFile("a.tvx", "");
  dir.WriteFile("a.tvx.tvx", "");
  dir.WriteFile("b.tvx", "");
  CSourceList list;
  Load(list, dir);
  EXPECT_EQ(list.StartupPages(), (std::vector<std::string>{"a.tvx", "a.tvx.tvx", "b.tvx"}));
  EXPECT_EQ(list.SelectedStartup(), "a.tvx");

  list.SetChecked(list.Find("a.tvx"), false);
  EXPECT_EQ(list.StartupPages(), (std::vector<std::string>{"a.tvx.tvx", "b.tvx"}));
  list.SetChecked(list.Find("a.tvx"), true);
  EXPECT_EQ(list.StartupPages(), (std::vector<std::string>{"a.tvx", "a.tvx.tvx", "b.tvx"}));

  for (size_t i = 0; i < list.RowCount(); ++i) list.SetChecked(i, false);
  EXPECT_TRUE(list.StartupPages().empty());
  EXPECT_EQ(list.StartupSelection(), -1);
  EXPECT_EQ(list.SelectedStartup(), "");
}

TEST(SourceListFilterTest, PatternsMatchTheLastPartOfEachName) {
  TempDir dir;
  for (const char* f : {"old.bak", "backup/x.bak", "keep.txt", "data1", "data", "DATA22", "main.tvx"})
    dir.WriteFile(f, "");
  CSourceList list;
  Load(list, dir);

  list.ApplyFilter(-1, "*.bak", false);
  EXPECT_EQ(Unchecked(list), (std::vector<std::string>{"backup\\x.bak", "old.bak"}));
  list.ApplyFilter(-1, "DATA?", false);
  EXPECT_EQ(Unchecked(list), (std::vector<std::string>{"backup\\x.bak", "data", "data1", "old.bak"}));
  list.ApplyFilter(-1, "*.bak", true);
  EXPECT_EQ(Unchecked(list), (std::vector<std::string>{"data", "data1"}));
  list.ApplyFilter(-1, "", false);  // an empty pattern matches no row
  EXPECT_EQ(Unchecked(list).size(), 2u);

  // Startup pages follow the marks a filter sets.
  list.ApplyFilter(-1, "*.tvx", false);
  EXPECT_TRUE(list.StartupPages().empty());
  list.ApplyFilter(-1, "MAIN.*", true);
  EXPECT_EQ(list.SelectedStartup(), "main.tvx");
}

TEST(SourceListFilterTest, PresetsMatchTheWholeNameAgainstTheirTables) {
  TempDir dir;
  for (const char* f : {"intro.mpeg", "clips.avi/inner.txt", "song.MP3", "x.mpeg.txt", "a.zip", "b.gzip", "c.gz",
                        "d.tar", "e.db", "f.ldf", "g.ocx", "h.com", "k.bak", "m.ram"})
    dir.WriteFile(f, "");
  CSourceList list;
  Load(list, dir);

  list.ApplyFilter(4, "ignored", false);  // Media
  // Names are lower case, so song.MP3 matches; the folder clips.avi matches, its content does not.
  EXPECT_EQ(Unchecked(list), (std::vector<std::string>{"clips.avi", "intro.mpeg", "m.ram", "song.mp3"}));
  list.ApplyPreset(4, true);
  EXPECT_TRUE(Unchecked(list).empty());

  const std::vector<std::vector<std::string>> expected = {
      {"k.bak"},
      {"a.zip", "b.gzip", "d.tar"},
      {"e.db", "f.ldf"},
      {"g.ocx", "h.com"},
      {"clips.avi", "intro.mpeg", "m.ram", "song.mp3"},
  };
  for (int preset = 0; preset < CSourceList::kPresetCount; ++preset) {
    list.ApplyPreset(preset, false);
    EXPECT_EQ(Unchecked(list), expected[size_t(preset)]) << CSourceList::PresetLabel(preset);
    list.ApplyPreset(preset, true);
  }
  EXPECT_STREQ(CSourceList::PresetLabel(0), "Backup File(*.bak)");
  EXPECT_STREQ(CSourceList::PresetLabel(1), "Compressed File(*.rar;*.zip;*.cab;*.arj;*.lzh;*.ace;*.tar;*.gzip)");
  EXPECT_STREQ(CSourceList::PresetLabel(2), "Database File(*.mdb;*.db;*.dbf;*.mdf;*.ldf)");
  EXPECT_STREQ(CSourceList::PresetLabel(3), "Executable File(*.exe;*.com;*.dll;*.ocx;*.sys)");
  EXPECT_STREQ(CSourceList::PresetLabel(4), "Media File(*.mp3;*.wav;*.mid;*.mpeg;*.mpg;*.avi;*.rm;*.ram;*.mov)");
}

TEST(SourceListProblemTest, NamesAPackageCannotCarryAreListedWithAProblem) {
  TempDir dir;
  dir.WriteFile("Readme.txt", "a");
  dir.WriteFile("README.txt", "b");
  dir.WriteFile("back\\slash.txt", "c");
  dir.WriteFile("bad\xFF.txt", "d");
  dir.WriteFile("two\nlines.txt", "e");
  dir.WriteFile("red\x1B[31m.txt", "g");  // extraction refuses it, so the build does too
  dir.WriteFile("fine.txt", "f");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  CSourceList list;
  Load(list, dir);

  ASSERT_EQ(list.RowCount(), 9u);
  const auto [first, last] = list.FindAll("readme.txt");
  ASSERT_EQ(last - first, 2u);
  EXPECT_EQ(list.Row(first).realPath, "README.txt");
  // Case twins are no problem of a row: they conflict only while both are
  // checked, which the checks before a build find.
  EXPECT_TRUE(list.Row(first).problems.empty());
  EXPECT_TRUE(list.Row(first + 1).problems.empty());
  size_t earlier = CSourceList::npos;
  EXPECT_EQ(list.FindCheckedTwin(&earlier), first + 1);
  EXPECT_EQ(earlier, first);
  list.SetChecked(first, false);
  EXPECT_EQ(list.FindCheckedTwin(), CSourceList::npos);
  list.SetChecked(first, true);
  const struct {
    const char* name;
    RowProblem::Kind kind;
  } problems[] = {
      {"back\\slash.txt", RowProblem::kBackslash}, {"bad\xFF.txt", RowProblem::kNotUtf8},
      {"two\nlines.txt", RowProblem::kLineBreak},   {"red\x1B[31m.txt", RowProblem::kControlCharacter},
      {"pipe", RowProblem::kNotRegular},            {"dangling", RowProblem::kDanglingLink},
  };
  for (const auto& p : problems) {
    EXPECT_EQ(RowNamed(list, p.name).problems, std::vector<RowProblem>{{p.kind}}) << p.name;
  }
  EXPECT_TRUE(RowNamed(list, "fine.txt").problems.empty());
  // Listed and checked as usual: the checks before a build refuse them.
  EXPECT_TRUE(Unchecked(list).empty());

  EXPECT_EQ(DisplayPath("bad\xFF.txt"), "bad\\xFF.txt");
  EXPECT_EQ(DisplayPath("two\nlines \xC3\xA9"), "two\\x0Alines \xC3\xA9");
}

// Names fold only A-Z; twins are found by Unicode simple case folding.
TEST(SourceListNameFoldingTest, SimpleCaseFolding) {
  struct Case {
    const char* text;
    const char* folded;
  } const cases[] = {
      {"Readme.TXT", "readme.txt"},
      {"\xC3\x84rger", "\xC3\xA4rger"},                 // Ä
      {"\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"},         // Σς: both σ
      {"\xE1\xBA\x9E", "\xC3\x9F"},                    // capital sharp s gives ß, not "ss"
      {"\xE2\x84\xAA", "k"},                           // Kelvin sign
      {"\xC4\xB0", "\xC4\xB0"},                         // dotted capital I has no simple folding
      {"\xD0\x96\xD0\xB6", "\xD0\xB6\xD0\xB6"},         // Жж
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},         // Deseret, beyond 16 bits
      {"bad\xFF\xC3", "bad\xFF\xC3"},                   // bytes that are no characters stay
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCaseSimple(c.text), c.folded) << c.text;
  // The Names themselves stay ASCII-folded, as stored packages have them.
  TempDir dir;
  dir.WriteFile("\xC3\x84rger.txt", "");
  CSourceList list;
  Load(list, dir);
  EXPECT_EQ(Names(list), std::vector<std::string>{"\xC3\x84rger.txt"});
}

TEST(SourceListLinkTest, LinksAreListedAsTheirTargetsAndLoopsEnd) {
  TempDir dir, outside;
  dir.WriteFile("real/f.txt", "12345");
  dir.WriteFile("loop/g.txt", "");
  outside.WriteFile("ext.txt", "");
  ASSERT_EQ(::symlink("..", (dir / "loop/up").c_str()), 0);          // back to the top
  ASSERT_EQ(::symlink("real", (dir / "alias").c_str()), 0);          // a folder of the tree
  ASSERT_EQ(::symlink(outside.Path().c_str(), (dir / "ext").c_str()), 0);
  ASSERT_EQ(::symlink("real/f.txt", (dir / "file-link").c_str()), 0);
  CSourceList list;
  Load(list, dir);

  const std::vector<std::string> expected = {"alias",     "ext",  "ext\\ext.txt", "file-link", "loop",
                                             "loop\\g.txt", "loop\\up", "real", "real\\f.txt"};
  EXPECT_EQ(Names(list), expected);
  EXPECT_TRUE(RowNamed(list, "alias").folder);
  EXPECT_TRUE(RowNamed(list, "loop\\up").folder);
  EXPECT_EQ(RowNamed(list, "file-link").size, 5u);
  EXPECT_EQ(RowNamed(list, "ext\\ext.txt").realPath, "ext/ext.txt");
}

TEST(SourceListLoadTest, AMissingFolderAddsNothing) {
  CSourceList list;
  list.Load("/nonexistent-qorv-folder/");
  EXPECT_EQ(list.RowCount(), 0u);
  EXPECT_TRUE(list.StartupPages().empty());
  EXPECT_EQ(list.SelectedStartup(), "");
}

// Nothing is dropped in silence: a folder that cannot be read is listed
// with the reason, and so is an item that cannot be looked at.
TEST(SourceListLoadTest, AnUnreadableFolderIsListedWithItsProblem) {
  TempDir dir;
  dir.WriteFile("locked/secret.txt", "");
  dir.WriteFile("blind/hidden.txt", "");
  dir.WriteFile("open.txt", "");
  // The test folder must be open to the unprivileged user.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "blind").c_str(), 0444), 0);  // names readable, items not
  std::string why;
  const bool ok = test::RunUnprivileged(
      [&] {
        CSourceList list;
        Load(list, dir);
        const std::vector<std::string> expected = {"blind", "blind\\hidden.txt", "locked", "open.txt"};
        return Names(list) == expected && !list.LoadError() &&
               RowNamed(list, "locked").problems == std::vector<RowProblem>{{RowProblem::kContentUnreadable, EACCES}} &&
               RowNamed(list, "blind\\hidden.txt").problems ==
                   std::vector<RowProblem>{{RowProblem::kCannotLookAt, EACCES}} &&
               RowNamed(list, "blind").problems.empty() && RowNamed(list, "open.txt").problems.empty();
      },
      &why);
  EXPECT_TRUE(ok) << why;
  ::chmod((dir / "locked").c_str(), 0700);
  ::chmod((dir / "blind").c_str(), 0700);
}

TEST(SourceListLoadTest, AnUnreadableTopFolderSaysSo) {
  TempDir dir;
  dir.WriteFile("top/a.txt", "");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "top").c_str(), 0), 0);
  std::string why;
  const bool ok = test::RunUnprivileged(
      [&] {
        CSourceList list;
        list.Load(dir / "top/");
        return list.RowCount() == 0 && list.LoadError().folder == dir / "top/" && list.LoadError().err == EACCES;
      },
      &why);
  EXPECT_TRUE(ok) << why;
  ::chmod((dir / "top").c_str(), 0700);
  CSourceList missing;
  missing.Load(dir / "none/");
  EXPECT_EQ(missing.LoadError().folder, dir / "none/");
  EXPECT_EQ(missing.LoadError().err, ENOENT);
}

TEST(SourceListLoadTest, ReloadingStartsFromScratch) {
  TempDir a, b;
  a.WriteFile("main.tvx", "");
  a.WriteFile("x.txt", "");
  b.WriteFile("y.txt", "");
  CSourceList list;
  Load(list, a);
  list.SetChecked(list.Find("x.txt"), false);
  Load(list, b);
  EXPECT_EQ(Names(list), std::vector<std::string>{"y.txt"});
  EXPECT_TRUE(list.StartupPages().empty());
  EXPECT_EQ(list.StartupSelection(), -1);
}

// Records what a view would be told.
struct RecordingObserver : ISourceListObserver {
  void RowsReset() override { events.push_back("reset"); }
  void CheckChanged(size_t row) override { events.push_back("check " + std::to_string(row)); }
  void StartupListChanged() override { events.push_back("startup"); }
  std::vector<std::string> events;
};

TEST(SourceListObserverTest, ViewsHearOfMarksAndStartupChanges) {
  TempDir dir;
  dir.WriteFile("a.txt", "");
  dir.WriteFile("main.tvx", "");
  CSourceList list;
  RecordingObserver observer;
  list.SetObserver(&observer);
  Load(list, dir);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"reset", "startup"}));

  observer.events.clear();
  list.SetChecked(0, false);  // a.txt
  list.SetChecked(0, false);  // no change, no call
  list.SetChecked(1, false);  // main.tvx
  EXPECT_EQ(observer.events, (std::vector<std::string>{"check 0", "check 1", "startup"}));

  // A filter settles the startup-page list once, not once per row.
  observer.events.clear();
  list.ApplyFilter(-1, "*", true);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"check 0", "check 1", "startup"}));
  EXPECT_EQ(list.SelectedStartup(), "main.tvx");
}

// A folder's check box sets every row below it and nothing beside it: not
// "a.txt" or "ab\\z.txt", whose Names share its start, nor the content of
// its case twin "A". A folder whose rows differ shows Partial.
class SourceListFolderCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"a.txt", "a/x.txt", "a/b/y.txt", "ab/z.txt", "A/w.txt"}) dir.WriteFile(file, "");
    Load(list, dir);
  }
  size_t At(std::string_view realPath) const {
    const size_t i = list.FindRealPath(realPath);
    EXPECT_NE(i, CSourceList::npos) << realPath;
    return i;
  }
  // Each folder's state: U, C or P, in row order.
  std::string FolderStates() const {
    std::string out;
    for (size_t i = 0; i < list.RowCount(); ++i) {
      if (!list.Row(i).folder) continue;
      const CheckState state = list.RowCheckState(i);
      out += list.Row(i).realPath + (state == CheckState::Checked ? "=C " : state == CheckState::Unchecked ? "=U " : "=P ");
    }
    return out;
  }
  TempDir dir;
  CSourceList list;
};

TEST_F(SourceListFolderCheckTest, AFolderSetsEveryRowBelowIt) {
  struct Case {
    const char* click;
    bool checked;
    std::vector<std::string> unchecked;  // real paths, in row order
    std::string folders;
  };
  const Case cases[] = {
      {"a", false, {"a", "a/b", "a/b/y.txt", "a/x.txt"}, "A=C a=U a/b=U ab=C "},
      {"a/b", false, {"a/b", "a/b/y.txt"}, "A=C a=P a/b=U ab=C "},
      {"a/b/y.txt", false, {"a/b/y.txt"}, "A=C a=P a/b=P ab=C "},
      {"A", false, {"A", "A/w.txt"}, "A=U a=C a/b=C ab=C "},
      {"a.txt", false, {"a.txt"}, "A=C a=C a/b=C ab=C "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    Load(list, dir);
    list.SetCheckedBelow(At(c.click), c.checked);
    std::vector<std::string> unchecked;
    for (const SourceRow& row : list.Rows())
      if (!row.checked) unchecked.push_back(row.realPath);
    EXPECT_EQ(unchecked, c.unchecked);
    EXPECT_EQ(FolderStates(), c.folders);
    // Checking a partial or unchecked folder again checks all of it.
    list.SetCheckedBelow(At("a"), true);
    list.SetCheckedBelow(At("A"), true);
    list.SetCheckedBelow(At("a.txt"), true);
    EXPECT_EQ(FolderStates(), "A=C a=C a/b=C ab=C ");
    EXPECT_TRUE(Unchecked(list).empty());
  }
}

// One row's own mark, as an EXCLUDE line of a project file sets it, stays
// per row: the folder's content keeps its marks and the folder shows Partial.
TEST_F(SourceListFolderCheckTest, ARowOnItsOwnLeavesItsContentAndShowsPartial) {
  list.SetChecked(At("a"), false);
  EXPECT_EQ(Unchecked(list), std::vector<std::string>{"a"});
  EXPECT_EQ(FolderStates(), "A=C a=P a/b=C ab=C ");
  list.SetChecked(At("a/x.txt"), false);
  list.SetChecked(At("a/b/y.txt"), false);
  EXPECT_EQ(FolderStates(), "A=C a=P a/b=P ab=C ");
  list.SetChecked(At("a/b"), false);
  EXPECT_EQ(FolderStates(), "A=C a=U a/b=U ab=C ");
}

// A view hears of every row whose shown state changed: the row, then each
// folder above it whose state the change turned.
TEST_F(SourceListFolderCheckTest, ViewsHearOfTheFoldersAboveAChangedRow) {
  RecordingObserver observer;
  list.SetObserver(&observer);
  const auto check = [&](std::string_view path) { return "check " + std::to_string(At(path)); };
  list.SetCheckedBelow(At("a/b/y.txt"), false);
  EXPECT_EQ(observer.events, (std::vector<std::string>{check("a/b/y.txt"), check("a/b"), check("a")}));
  observer.events.clear();
  list.SetCheckedBelow(At("a/x.txt"), false);  // "a" stays Partial
  EXPECT_EQ(observer.events, (std::vector<std::string>{check("a/x.txt")}));
  list.SetObserver(nullptr);
}

// Sorting and lookups hold on a large tree; bench/source_list_bench.cpp
// measures how long the load takes.
TEST(SourceListLoadTest, ManyFilesLoadInNameOrder) {
  TempDir dir;
  constexpr int kFolders = 100, kFilesPerFolder = 500;
  std::string path;
  for (int d = 0; d < kFolders; ++d) {
    dir.MakeDir("d" + std::to_string(d));
    for (int f = 0; f < kFilesPerFolder; ++f) {
      path = dir / ("d" + std::to_string(d) + "/F" + std::to_string(f) + ".txt");
      const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  CSourceList list;
  Load(list, dir);
  EXPECT_EQ(list.RowCount(), size_t(kFolders * (kFilesPerFolder + 1)));
  EXPECT_EQ(list.Row(1).name, "d0\\f0.txt");
  EXPECT_NE(list.Find("d99\\f499.txt"), CSourceList::npos);
  for (size_t i = 1; i < list.RowCount(); ++i) {
    ASSERT_LT(list.Row(i - 1).name, list.Row(i).name) << "row " << i;
  }
}

}  // namespace
}  // namespace qorv
