/*
 * Exercises CIniProfile, an INI reader and writer with case-blind section and key names, and
 * WriteFileAtomically, which replaces a file through a temporary. The text tests work in memory
 * through LoadText and ToText. The file tests use a temporary folder with Load, Save and the Write
 * calls, which save at once. The atomic-file tests check that failures and exceptions leave the
 * old file and no temporary behind, that permissions and symbolic links survive, and that only the
 * in-place policy writes into a folder where no new file can be made.
 */
#include "platform/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "platform/win32_error.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qorv {
namespace {

// One text mixes a byte-order mark, CRLF and LF ends, padded headers, keys and sections that
// differ only in case, and values of several shapes, so a single load covers every reading rule
// asserted below.
constexpr std::string_view kProfile =
    "\xEF\xBB\xBF; written by hand\r\n"
    "orphan=before any section\r\n"
    "[IDE]\r\n"
    "Language = Deutsch \r\n"
    "Width=812\r\n"
    "Height=  600px\r\n"
    "  [ List ]  \r\n"
    "column_0=250\r\n"
    "Column_1=\r\n"
    "Column_2=wide\r\n"
    "Column_3=-5\r\n"
    "COLUMN_0=999\r\n"
    "Huge=99999999999999\r\n"
    "; Column_4=1\r\n"
    "[Project]\n"
    "item_0=\"/home/u/app/\"\n"
    "item_1='/home/u/other/'\n"
    "item_2=\"half quoted\n"
    "[ide]\n"
    "Language=ignored: only the first section counts\n";

TEST(IniProfile, ReadsWithTheWindowsRules) {
  CIniProfile profile;
  profile.LoadText(kProfile);

  // Section and key names match whatever their case, and the spaces around a value are dropped:
  // "Language = Deutsch " reads as Deutsch, not as the later [ide] value.
  EXPECT_EQ(profile.GetString("ide", "LANGUAGE"), "Deutsch");
  EXPECT_EQ(profile.GetString("IDE", "Missing", "fallback"), "fallback");
  // The orphan line comes before any header, so no section holds it and the default is returned.
  EXPECT_EQ(profile.GetString("Nowhere", "orphan", "none"), "none");
  EXPECT_EQ(profile.GetString("Project", "item_0"), "/home/u/app/");
  EXPECT_EQ(profile.GetString("Project", "item_1"), "/home/u/other/");
  // A value in matching double or single quotes loses them; item_2 opens a quote it never closes
  // and keeps it.
  EXPECT_EQ(profile.GetString("Project", "item_2"), "\"half quoted");
  EXPECT_EQ(profile.GetString("List", "Column_4", "-"), "-");  // commented out

  struct IntCase {
    const char* section;
    const char* key;
    int expected;
  };
  // Traced rules: leading digits count ("  600px" is 600), an empty value or a missing key or
  // section gives the default 77, "wide" and "-5" read as 0, an oversized number clamps to
  // INT_MAX, and of the two spellings of column_0 the first (250) wins.
  const IntCase ints[] = {
      {"IDE", "Width", 812},         {"IDE", "Height", 600},       {"list", "COLUMN_0", 250},
      {"List", "Column_1", 77},      {"List", "Column_2", 0},      {"List", "Column_3", 0},
      {"List", "Huge", INT_MAX},     {"List", "Column_9", 77},     {"Missing", "Width", 77},
  };
  for (const IntCase& c : ints)
    EXPECT_EQ(profile.GetInt(c.section, c.key, 77), c.expected) << c.section << "/" << c.key;
}

TEST(IniProfile, ChangesKeepTheRestOfTheFile) {
  CIniProfile profile;
  profile.LoadText(
      "; comment\n"
      "[IDE]\n"
      "language=English\n"
      "\n"
      "[List]\n"
      "Column_0=200\n");
  // The existing "language" key is found without regard to case and keeps its spelling. The new
  // Width goes after the last key of [IDE], before the blank line. The new section goes at the
  // end, after a blank line.
  ASSERT_TRUE(profile.SetString("ide", "Language", "Deutsch"));
  ASSERT_TRUE(profile.SetInt("IDE", "Width", 640));
  ASSERT_TRUE(profile.SetString("Project", "item_0", "/home/u/app/"));
  EXPECT_EQ(profile.ToText(),
            "; comment\n"
            "[IDE]\n"
            "language=Deutsch\n"
            "Width=640\n"
            "\n"
            "[List]\n"
            "Column_0=200\n"
            "\n"
            "[Project]\n"
            "item_0=/home/u/app/\n");
}

// Found by the profile fuzz target: a line ending in several CRs lost one,
// and a second byte-order mark turned into the first, on every save and load.
TEST(IniProfile, OwnTextReadsBackUnchanged) {
  // Each text is loaded and written, then the written text is loaded and written again, and the
  // two outputs must match; ToText output must read back to itself.
  for (const std::string_view text : {"~\r\r\r", "[IDE]\r\r\nLanguage=English\r\r\n", "\xEF\xBB\xBF\xEF\xBB\xBF\"+"}) {
    CIniProfile profile;
    profile.LoadText(text);
    CIniProfile reread;
    reread.LoadText(profile.ToText());
    EXPECT_EQ(reread.ToText(), profile.ToText()) << testing::PrintToString(std::string(text));
  }
}

TEST(IniProfile, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Refused: an empty section or key, a ']' in a section name, a CR or LF anywhere, an '=' in a
  // key, a key starting with '[', ';' or a space, and a section name starting with a space. No
  // refusal may leave anything in the profile.
  const Case refused[] = {
      {"", "key", "v"},          {"IDE", "", "v"},           {"ID]E", "key", "v"},
      {"IDE\n", "key", "v"},     {"IDE", "a\rb", "v"},       {"IDE", "a=b", "v"},
      {"IDE", "[key", "v"},      {"IDE", ";key", "v"},       {"IDE", " key", "v"},
      {"IDE", "item_0", "/home/u/new\nline/"},               {" IDE", "key", "v"},
  };
  for (const Case& c : refused) {
    CIniProfile profile;
    EXPECT_FALSE(profile.SetString(c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(profile.ToText(), "");
  }
  // The folder does not exist, yet the error is kErrorInvalidParameter, so the value with a line
  // break is refused before any file error comes up.
  CIniProfile profile("/nonexistent/QORV.INI");
  const Status status = profile.WriteString("Project", "item_0", "a\nb");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error, uint32_t(kErrorInvalidParameter));
}

TEST(IniProfile, WriteThroughAndReadBack) {
  test::TempDir dir;
  CIniProfile writer(dir / "QORV.INI");
  // Load must succeed on the missing file, so the following writes start from empty.
  ASSERT_TRUE(writer.Load());  // a missing file is an empty profile
  ASSERT_TRUE(writer.WriteString("IDE", "Language", "Fran\xC3\xA7" "ais"));
  ASSERT_TRUE(writer.WriteInt("List", "Column_0", 210));
  // The second write to the same key replaces 210 instead of adding a line, as the exact file
  // bytes below confirm.
  ASSERT_TRUE(writer.WriteInt("List", "Column_0", 220));

  CIniProfile reader(dir / "QORV.INI");
  ASSERT_TRUE(reader.Load());
  EXPECT_EQ(reader.GetString("IDE", "Language"), "Fran\xC3\xA7" "ais");
  EXPECT_EQ(reader.GetInt("List", "Column_0", 0), 220);
  // A saved file has LF line ends, no byte-order mark, and a blank line between sections.
  EXPECT_EQ(test::ReadFileBytes(dir / "QORV.INI"), "[IDE]\nLanguage=Fran\xC3\xA7" "ais\n\n[List]\nColumn_0=220\n");
}

TEST(IniProfile, LoadsLinesLongerThanAReadChunk) {
  test::TempDir dir;
  const std::string longValue(40000, 'x');
  // The 40000-byte value runs over a read chunk, and the keys after it plus the last line without
  // a line end must still be read.
  dir.WriteFile("QORV.INI", "[A]\r\nk=" + longValue + "\r\nafter=1\r\n[B]\r\nk=2");
  CIniProfile profile(dir / "QORV.INI");
  ASSERT_TRUE(profile.Load());
  EXPECT_EQ(profile.GetString("A", "k"), longValue);
  EXPECT_EQ(profile.GetInt("A", "after", 0), 1);
  EXPECT_EQ(profile.GetInt("B", "k", 0), 2);
}

TEST(IniProfile, RewriteFromScratchReplacesTheWholeFile) {
  test::TempDir dir;
  dir.WriteFile("QORV.INI", "[Project]\nitem_0=/old/\nitem_1=/older/\n[Other]\nx=1\n");
  CIniProfile profile(dir / "QORV.INI");
  ASSERT_TRUE(profile.Load());
  // Clear drops everything loaded, so Save writes only the two new sections, and the folder
  // listing shows no leftover temporary.
  profile.Clear();
  ASSERT_TRUE(profile.SetString("IDE", "Language", "English"));
  ASSERT_TRUE(profile.SetString("Project", "item_0", "/new/"));
  ASSERT_TRUE(profile.Save());
  EXPECT_EQ(test::ReadFileBytes(dir / "QORV.INI"), "[IDE]\nLanguage=English\n\n[Project]\nitem_0=/new/\n");
  EXPECT_EQ(test::ListFolder(dir.Path()), "QORV.INI");
}

TEST(IniProfile, DeleteFile) {
  test::TempDir dir;
  dir.WriteFile("QORV.INI", "[IDE]\nWidth=5\n");
  CIniProfile profile(dir / "QORV.INI");
  ASSERT_TRUE(profile.Load());
  // DeleteFile removes the file and the values loaded from it; a second call on the missing file
  // still succeeds.
  ASSERT_TRUE(profile.DeleteFile());
  EXPECT_FALSE(test::PathExists(dir / "QORV.INI"));
  EXPECT_EQ(profile.GetInt("IDE", "Width", 7), 7);
  EXPECT_TRUE(profile.DeleteFile());  // already gone
}

TEST(IniProfile, UnreadableProfileNamesTheFile) {
  test::TempDir dir;
  // A folder where the file should be makes Load fail; the status carries the path and its
  // description names the file.
  dir.MakeDir("QORV.INI");
  CIniProfile profile(dir / "QORV.INI");
  const Status status = profile.Load();
  EXPECT_FALSE(status);
  EXPECT_EQ(status.path, dir / "QORV.INI");
  EXPECT_NE(status.Describe().find("QORV.INI"), std::string::npos);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  test::TempDir dir;
  dir.WriteFile("QORV.INI", "old");
  // The writer stores some bytes and then reports disk full. The status path must be the target
  // path, not the "ignored" path the writer gave.
  const Status status = WriteFileAtomically(dir / "QORV.INI", [](CFile& file) {
    if (Status written = file.Write("partial", 7); !written) return written;
    return Status::Failure("ignored", kErrorDiskFull, "There is not enough space on the disk.");
  });
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error, uint32_t(kErrorDiskFull));
  EXPECT_EQ(status.path, dir / "QORV.INI");
  EXPECT_EQ(test::ReadFileBytes(dir / "QORV.INI"), "old");
  EXPECT_EQ(test::ListFolder(dir.Path()), "QORV.INI");

  // An exception from the writer propagates to the caller, and still leaves the old content and no
  // temporary.
  EXPECT_THROW(WriteFileAtomically(dir / "QORV.INI", [](CFile&) -> Status { throw std::runtime_error("bug"); }),
               std::runtime_error);
  EXPECT_EQ(test::ReadFileBytes(dir / "QORV.INI"), "old");
  EXPECT_EQ(test::ListFolder(dir.Path()), "QORV.INI");
}

TEST(AtomicFile, KeepsPermissionsAndFollowsLinks) {
  test::TempDir dir;
  dir.WriteFile("real.ini", "old");
  ASSERT_EQ(::chmod((dir / "real.ini").c_str(), 0640), 0);
  // The link is relative; writing through it must replace the target file, not the link.
  ASSERT_EQ(::symlink("real.ini", (dir / "link.ini").c_str()), 0);

  ASSERT_TRUE(WriteFileAtomically(dir / "link.ini", [](CFile& file) { return file.Write("new", 3); }));
  struct stat st{};
  // lstat shows the link is still a link; stat on the target shows its 0640 mode kept and the new
  // content.
  ASSERT_EQ(::lstat((dir / "link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat((dir / "real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(test::ReadFileBytes(dir / "real.ini"), "new");
}

TEST(AtomicFile, MissingFolderIsReported) {
  test::TempDir dir;
  // When the folder is missing, the failure carries the full path and its message names the
  // missing folder.
  const Status status = WriteFileAtomically(dir / "gone/QORV.INI", [](CFile&) { return Status::Success(); });
  EXPECT_FALSE(status);
  EXPECT_EQ(status.path, dir / "gone/QORV.INI");
  EXPECT_NE(status.message.find("gone"), std::string::npos);
}

// A folder that takes no new file, holding a file its user may write: only
// RewriteInPlace writes it (the project file asks for that); the profile is
// replaced whole or not at all.
TEST(AtomicFile, OnlyRewriteInPlaceWritesInAFolderThatTakesNoNewFile) {
  test::TempDir dir;
  dir.WriteFile("ro/file", "old content that is longer");
  dir.WriteFile("ro/QORV.INI", "[IDE]\nLanguage=English\n");
  // The outer folder must be searchable by the unprivileged user. "ro" gets mode 0555, so no file
  // can be created in it, but its two files are 0666 and can still be opened for writing.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "ro/file").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "ro/QORV.INI").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  struct Case {
    ReplacePolicy policy;
    bool written;
  } const cases[] = {{ReplacePolicy::WholeOnly, false}, {ReplacePolicy::RewriteInPlace, true}};
  std::string why;
  // The permission bits bind only a user without privileges; a privileged process would get past
  // them and create the temporary anyway.
  const bool ok = test::RunUnprivileged(
      [&] {
        bool all = true;
        for (const Case& c : cases) {
          // WholeOnly must fail with a message about the temporary file and leave the old text.
          // RewriteInPlace must leave exactly "new", so the longer old content is cut short.
          const Status status =
              WriteFileAtomically(dir / "ro/file", [](CFile& file) { return file.Write("new", 3); }, c.policy);
          const std::string content = test::ReadFileBytes(dir / "ro/file");
          all = all && status.ok() == c.written && content == (c.written ? "new" : "old content that is longer") &&
                (c.written || status.message.find("temporary file") != std::string::npos);
        }
        // The profile writes through whole replacement, so in this folder its write fails and the
        // file keeps its old bytes.
        CIniProfile profile(dir / "ro/QORV.INI");
        const bool profileRefused = !profile.WriteString("IDE", "Language", "Deutsch").ok() &&
                                    test::ReadFileBytes(dir / "ro/QORV.INI") == "[IDE]\nLanguage=English\n";
        // The sorted listing must hold only the two original files, so no temporary was left in
        // the folder.
        return all && profileRefused && test::ListFolder(dir / "ro") == "QORV.INI file";
      },
      &why);
  EXPECT_TRUE(ok) << why;
  ::chmod((dir / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace qorv
