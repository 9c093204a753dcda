/*
 * Checks how CCanonicalPath turns path text into a canonical form with a measured root. A default
 * path is the POSIX root "/". Combine reads drive-letter, UNC, "scheme:" and POSIX input against
 * the current path, folding "." and ".." without climbing above the root that RootLength counts.
 * CombinePosix reads input as the Linux kernel does, RemoveLastComponent and AddTrailingSeparator
 * edit a path, and Utf8 returns the exact bytes a path was built from.
 */
#include "package/names/canonical_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"

namespace qorv {
namespace {

// The expected root length counts characters of the canonical text, such as 3 for "C:\".
struct CombineCase {
  const char* input;
  const char* text;
  size_t root;
};

std::string Text(const CCanonicalPath& p) { return Utf16ToUtf8(p.Text()); }

// Each case starts from a fresh default path, so a relative input lands under "/" rather than
// under an earlier case's result.
CCanonicalPath From(const char* input) {
  CCanonicalPath p;
  p.Combine(std::string(input));
  return p;
}

TEST(CanonicalPathTest, InitialStateIsPosixRoot) {
  CCanonicalPath p;
  EXPECT_EQ(Text(p), "/");
  EXPECT_EQ(p.RootLength(), 1u);
  EXPECT_TRUE(p.IsSlashStyle());
  EXPECT_TRUE(p.IsPosix());
  // Comparing with a fresh object checks that ResetToRoot restores the style flags as well as the
  // text.
  p.Combine(std::string("C:\\x"));
  p.ResetToRoot();
  EXPECT_EQ(p, CCanonicalPath());
}

TEST(CanonicalPathTest, WindowsFormsAfterReset) {
  const CombineCase cases[] = {
      {"C:\\src\\app", "C:\\src\\app", 3},
      {"c:/src//app/./x/../y", "c:\\src\\app\\y", 3},
      {"  D:\\a\\b\\..\\..\\..\\c", "D:\\c", 3},
      {"C:foo", "C:\\foo", 3},
      {"C:\\a.\\b ", "C:\\a\\b", 3},
      {"C:\\.svn\\x", "C:\\svn\\x", 3},
      {"\\\\server\\share\\dir", "\\\\server\\share\\dir", 9},
      {"C:\\a\\..", "C:\\", 3},
      {"C:\\a\\..\\..\\b", "C:\\b", 3},
      {"C:\\src\\", "C:\\src\\", 3},
      {"C:\\...\\x", "C:\\x", 3},
      {"C:\\a\\ .. \\b", "C:\\a\\b", 3},
      {"C:\\a\\b\\..", "C:\\a\\", 3},
      {"//srv. /share", "\\\\srv\\share", 6},
      {"/\\host\\x", "\\\\host\\x", 7},
      {"name:a/..", "name:", 5},
      {"name:/x/./y", "name:/x/y", 6},
      {"name://host. /x/../y", "name://host/y", 12},
      {"name:///x", "name:///x", 8},
  };
  for (const auto& c : cases) {
    const CCanonicalPath p = From(c.input);
    EXPECT_EQ(Text(p), c.text) << c.input;
    EXPECT_EQ(p.RootLength(), c.root) << c.input;
  }
  EXPECT_FALSE(From("C:\\x").IsSlashStyle());
  EXPECT_TRUE(From("name:/x").IsSlashStyle());
  EXPECT_FALSE(From("\\\\h\\x").IsSlashStyle());
}

// Under POSIX rules dots, spaces, colons and backslashes are ordinary name characters, so only an
// exact "." or ".." changes the text, ".." stops at "/", and a closing "." drops its separator
// while "./" keeps it.
TEST(CanonicalPathTest, PosixPathsKeepTheirNames) {
  const CombineCase cases[] = {
      {"", "/", 1},
      {"   ", "/", 1},
      {"/", "/", 1},
      {"/home/u/app//./x/..", "/home/u/app", 1},
      {"/home/u/app/x/../", "/home/u/app/", 1},
      {"/home/u/.", "/home/u", 1},
      {"/home/u/./", "/home/u/", 1},
      {"/home/u/.config", "/home/u/.config", 1},
      {"/a/ b. /c", "/a/ b. /c", 1},
      {"/a/.../b", "/a/.../b", 1},
      {"/a/..b/c..", "/a/..b/c..", 1},
      {"/a/b\\c:d/", "/a/b\\c:d/", 1},
      {"/../../x", "/x", 1},
      {"/a/..", "/", 1},
      {"foo/bar", "/foo/bar", 1},
      {"foo\\bar", "/foo\\bar", 1},
  };
  for (const auto& c : cases) {
    const CCanonicalPath p = From(c.input);
    EXPECT_EQ(Text(p), c.text) << c.input;
    EXPECT_EQ(p.RootLength(), c.root) << c.input;
    EXPECT_TRUE(p.IsPosix()) << c.input;
  }
}

// A Linux file-system path as the kernel reads it: "//x" is "/x", not the
// UNC host x; a colon or backslash is part of a name.
TEST(CanonicalPathTest, CombinePosixReadsLinuxPaths) {
  // Here ".." removes the untrimmed name " b. ", and a closing separator survives while repeated
  // ones fold into one.
  const CombineCase cases[] = {
      {"//tmp/x", "/tmp/x", 1},
      {"///tmp//x/", "/tmp/x/", 1},
      {"/\\srv\\share", "/\\srv\\share", 1},
      {"/C:/x", "/C:/x", 1},
      {"/a/ b. /../c", "/a/c", 1},
      {" /lead", "/ /lead", 1},  // relative: nothing is trimmed
      {"rel/x", "/rel/x", 1},
  };
  for (const auto& c : cases) {
    CCanonicalPath p;
    p.CombinePosix(c.input);
    EXPECT_EQ(Text(p), c.text) << c.input;
    EXPECT_EQ(p.RootLength(), c.root) << c.input;
    EXPECT_TRUE(p.IsPosix()) << c.input;
  }
  // A relative path joins the current one; from a Windows path, the root.
  CCanonicalPath p;
  p.CombinePosix("/home/u");
  p.CombinePosix("proj/../app");
  EXPECT_EQ(Text(p), "/home/u/app");
  CCanonicalPath w = From("C:\\src");
  w.CombinePosix("x");
  EXPECT_EQ(Text(w), "/x");
}

TEST(CanonicalPathTest, CombineOntoACurrentPath) {
  // A separator-led input keeps only the current drive, two separators start a UNC root such as
  // "\\h\" of 4 characters, and "/etc" replaces a POSIX path whole.
  CCanonicalPath p = From("C:\\src");
  p.Combine(std::string("a\\..\\b\\"));
  EXPECT_EQ(Text(p), "C:\\src\\b\\");
  p.Combine(std::string("\\x"));  // one separator keeps the drive
  EXPECT_EQ(Text(p), "C:\\x");
  p.Combine(std::string("\\\\h\\s"));  // UNC in the current (backslash) style
  EXPECT_EQ(Text(p), "\\\\h\\s");
  EXPECT_EQ(p.RootLength(), 4u);
  p.Combine(std::string("..\\..\\t"));  // never above the UNC root
  EXPECT_EQ(Text(p), "\\\\h\\t");

  CCanonicalPath q = From("/home/u");
  q.Combine(std::string("x/../y"));
  EXPECT_EQ(Text(q), "/home/u/y");
  q.Combine(std::string("/etc"));
  EXPECT_EQ(Text(q), "/etc");

  CCanonicalPath s = From("name:/a");
  s.Combine(std::string("//h/x"));  // UNC in the scheme's slash style
  EXPECT_EQ(Text(s), "//h/x");
}

// Without trim the last name goes and its separator stays; with trim the separator goes too, but
// never the root, so "C:\src" still gives "C:\". Without trim, a path already ending in a
// separator comes back as the default "/", for "C:\src\" and "/home/u/" alike.
TEST(CanonicalPathTest, RemoveLastComponent) {
  struct Case {
    const char* input;
    bool trim;
    const char* text;
  } const cases[] = {
      {"C:\\src\\app\\tarvel.dwf", false, "C:\\src\\app\\"},
      {"C:\\src\\app", false, "C:\\src\\"},
      {"C:\\src\\", false, "/"},
      {"C:\\src", false, "C:\\"},
      {"C:\\src\\app", true, "C:\\src"},
      {"C:\\src", true, "C:\\"},
      {"name:a", false, "name:"},
      {"\\\\srv\\share", false, "\\\\srv\\"},
      {"/home/u/a:b", false, "/home/u/"},
      {"/home/u/a\\b", false, "/home/u/"},
      {"/home/u/tarvel.dwf", true, "/home/u"},
      {"/home/u/", false, "/"},
      {"/x", true, "/"},
      {"/", true, "/"},
  };
  for (const auto& c : cases) {
    CCanonicalPath p = From(c.input);
    p.RemoveLastComponent(c.trim);
    EXPECT_EQ(Text(p), c.text) << c.input << (c.trim ? " (trim)" : "");
  }
  CCanonicalPath reset = From("C:\\src\\");
  reset.RemoveLastComponent(false);
  EXPECT_EQ(reset, CCanonicalPath());
}

// The style's separator is added unless it is already last, so POSIX "/a\" still gains "/". A
// Windows path of 258 characters ("C:\" plus 255) grows to 259, one of 260 is left alone, and a
// POSIX path of 401 has no such limit.
TEST(CanonicalPathTest, AddTrailingSeparator) {
  struct Case {
    std::string input;
    std::string text;
  } const cases[] = {
      {"C:\\src", "C:\\src\\"},
      {"C:\\src\\", "C:\\src\\"},
      {"name:/a", "name:/a/"},
      {"/a", "/a/"},
      {"/a/", "/a/"},
      {"/a\\", "/a\\/"},
      {"C:\\" + std::string(255, 'x'), "C:\\" + std::string(255, 'x') + "\\"},  // 258 characters
      {"C:\\" + std::string(257, 'x'), "C:\\" + std::string(257, 'x')},         // 260: left alone
      {"/" + std::string(400, 'x'), "/" + std::string(400, 'x') + "/"},
  };
  for (const auto& c : cases) {
    CCanonicalPath p = From(c.input.c_str());
    p.AddTrailingSeparator();
    EXPECT_EQ(Text(p), c.text) << c.input.size() << " characters";
  }
}

// Bytes that are not valid UTF-8 are kept as low surrogates in DC80..DCFF, as 0xFF becomes U+DCFF,
// and Utf8 turns them back into the same bytes, so each name here must round-trip exactly.
TEST(CanonicalPathTest, Utf8TextRoundTripsEvenWhenInvalid) {
  // Characters outside the basic plane whose low surrogate lies in DC80..DCFF
  // (U+1F4C1, U+1F4A9) sit beside raw bytes that are escaped into that range.
  const std::string names[] = {"/srv/caf\xC3\xA9/\xE4\xB8\xAD", "/tmp/bad\xFF\xFE/x", "/tmp/\xC3", "/t/\xED\xA0\x80",
                               "/home/u/\xF0\x9F\x93\x81 apps", "/\xF0\x9F\x92\xA9", "/\xF0\x9F\x98\x80",
                               "/\xF0\x9F\x93\x81\xC1\x93\xF0\x9F\x92\xA9\xFF", "/\xF0\x9F\x93"};
  for (const std::string& name : names) {
    CCanonicalPath p = From(name.c_str());
    EXPECT_EQ(p.Utf8(), name);
  }
  EXPECT_EQ(From("/a/\xC3\xA9").Text(), u"/a/\u00E9");
  EXPECT_EQ(From("/a/\xFF").Text(), u"/a/\xDCFF");
  EXPECT_EQ(From("/\xF0\x9F\x93\x81").Text(), u"/\U0001F4C1");
}

}  // namespace
}  // namespace qorv
