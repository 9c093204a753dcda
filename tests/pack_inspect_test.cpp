// qorv-pack list and verify as scripts use them: the kind and totals, human
// sizes, whole JSON documents only, and verify against an identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command.h"
#include "package/read/package_kind.h"
#include "package/read/package_reader.h"
#include "support/cli_run.h"
#include "support/package_composer.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// A Library of a folder with files of the given sizes, and its identifier.
struct Package {
  TempDir dir;
  std::string path = dir / "p.tvl";
  std::string identifier;
  // The default sizes {5, 4} make two files under p/sub, which list totals as 2 files, 1 folders,
  // 9 bytes.
  explicit Package(const std::vector<size_t>& sizes = {5, 4}) {
    for (size_t i = 0; i < sizes.size(); ++i) dir.WriteFile("p/sub/f" + std::to_string(i), std::string(sizes[i], 'x'));
    const CliRun r = Cli({"build", dir / "p", "--library", "--output", path, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The package is opened only to learn its identifier. If opening fails, the test is marked
    // failed, but construction still finishes and identifier stays empty.
    Result<CPackageReader> reader = CPackageReader::Open(path);
    if (!reader) {
      ADD_FAILURE() << reader.error().Describe();
      return;
    }
    identifier = reader->Identifier().value_or("");
  }
};

TEST(PackInspect, ListShowsKindAndTotals) {
  Package p;
  const CliRun r = Cli({"list", p.path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("kind:          library\nprefix length: ", 0), 0u) << r.out;
  // Entry names print with backslash separators, and \sub\f1 is the last entry before the totals
  // line.
  EXPECT_TRUE(r.out.ends_with("  \\sub\\f1\ntotal: 2 files, 1 folders, 9 bytes\n")) << r.out;
  const CliRun json = Cli({"--", "list", "--json", p.path});  // "--" before the command is no option of it
  EXPECT_EQ(json.status, 2);
  // Here "--" follows the command's options, so p.path is read as an operand and the JSON document
  // is printed.
  const CliRun doc = Cli({"list", "--json", "--", p.path});
  ASSERT_EQ(doc.status, 0) << doc.err;
  EXPECT_EQ(doc.out.rfind("{\"kind\": \"library\", \"prefix_length\": ", 0), 0u) << doc.out;
  EXPECT_NE(doc.out.find("\"identifier\": \"" + p.identifier + "\", \"files\": 2, \"folders\": 1, \"bytes\": 9, \"entries\": ["),
            std::string::npos)
      << doc.out;
}

TEST(PackInspect, ListKindOfAnApplicationFollowsItsStub) {
  struct Case {
    std::string stub, kind;
  } cases[] = {
      {"MZ\x90\x00 a Windows stub", "application"},
      {"\x7f" "ELF a Linux stub", "application"},
      {std::string(3000, 's'), "application"},  // longer than any Library lead-in
  };
  // Every stub, whether an MZ lead-in, an ELF lead-in or 3000 plain bytes, must make the built
  // file list as an application.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.stub.substr(0, 4));
    TempDir d;
    d.WriteFile("p/main.tvx", "m");
    d.WriteFile("stub", c.stub);
    const CliRun b = Cli({"build", d / "p", "--output", d / "a.exe", "--startup", "main.tvx", "--stub", d / "stub", "--quiet"});
    ASSERT_EQ(b.status, 0) << b.err;
    const CliRun r = Cli({"list", d / "a.exe"});
    EXPECT_EQ(r.out.rfind("kind:          " + c.kind + "\n", 0), 0u) << r.out;
  }
}

TEST(PackInspect, KindIsThatOfTheFileTheReaderOpened) {
  TempDir d;
  const std::string path = d / "a.exe";
  {
    // The package is the stub "MZ a stub" followed by an index holding only a terminator. The
    // stream closes at the brace, so the bytes are on disk before Open reads them.
    std::ofstream(path, std::ios::binary) << CPackageComposer("MZ a stub").Finish(CPackageComposer::Terminator());
  }
  Result<CPackageReader> reader = CPackageReader::Open(path);
  ASSERT_TRUE(reader) << reader.error().Describe();
  // Another file takes the name: the kind still comes from the one being read.
  d.WriteFile("other", "not a stub");
  // The rename replaces the file at path after the reader has opened it. The expected
  // "application" shows the kind comes from what the reader opened, not from the new file's "not a
  // stub".
  std::filesystem::rename(d / "other", path);
  EXPECT_EQ(PackageKindOf(*reader), "application");
}

TEST(PackInspect, ListHumanSizes) {
  // The sizes in bytes are 1023, 1536, 15360 and 2621440. For example, 1536 / 1024 gives 1.5K and
  // 2621440 / 1048576 gives 2.5M, while 1023 stays in plain bytes.
  Package p({1023, 1536, 15 * 1024, 5 * 1024 * 1024 / 2});
  const CliRun r = Cli({"list", "-h", p.path});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string size : {"1023", "1.5K", "15K", "2.5M"}) {
    // Each size is right-aligned in a 13-character field after "file   ". For example, "1.5K" gets
    // 9 spaces in front.
    EXPECT_NE(r.out.find("file   " + std::string(13 - size.size(), ' ') + size + "  "), std::string::npos)
        << size << "\n" << r.out;
  }
  // The total is 2639359 bytes, which is about 2.52 MiB and prints as 2.5M.
  EXPECT_TRUE(r.out.ends_with("total: 4 files, 1 folders, 2.5M bytes\n")) << r.out;
  const CliRun help = Cli({"list", "--help"});
  EXPECT_NE(help.out.find("-h      sizes in K, M, G"), std::string::npos);
}

// Each byte of the index end damaged in turn: list --json prints either a
// whole object or nothing, never the start of one.
TEST(PackInspect, ListJsonOfADamagedPackageIsWholeOrNothing) {
  Package p({5, 4, 3, 2, 1});
  const std::string good = ReadFileBytes(p.path);
  int refused = 0;
  // One byte is damaged at each offset from 13 to 79 bytes before the end, and every offset is
  // tried with both output options.
  for (size_t back = 13; back < 80; ++back) {
    SCOPED_TRACE(back);
    std::string bad = good;
    // Each round starts again from the undamaged bytes, so exactly one byte differs from the good
    // package.
    bad[bad.size() - back] ^= 0x5a;
    std::ofstream(p.path, std::ios::binary | std::ios::trunc) << bad;
    for (const char* option : {"--json", "-h"}) {
      const CliRun r = Cli({"list", p.path, option});
      if (r.status == 0) {
        // When list accepts the damaged file, its output must be complete: JSON ends with "]}\n"
        // and the human form ends with its " bytes" total line.
        EXPECT_TRUE(r.out.ends_with(option == std::string("--json") ? "]}\n" : " bytes\n")) << r.out;
        continue;
      }
      ++refused;
      EXPECT_EQ(r.status, 1);
      // A refusal prints nothing on stdout and exits with 1. Its message starts with the command
      // and the package path.
      EXPECT_EQ(r.out, "") << r.err;
      EXPECT_EQ(r.err.rfind("qorv-pack list: " + p.path + ": ", 0), 0u) << r.err;
    }
  }
  // There are 67 offsets times 2 options, so 134 runs. More than 20 of them must be refused.
  EXPECT_GT(refused, 20) << "most damage is found";
}

TEST(PackInspect, VerifyAgainstAnIdentifier) {
  Package p;
  std::string lower = p.identifier;
  // The identifier is lowercased so the case can check that verify accepts it in lowercase too.
  // The cast to unsigned char keeps std::tolower's argument in its allowed range.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string other = p.identifier;
  // Only the first character changes, to '1' if it was '0' and to '0' otherwise, so other always
  // differs from the real identifier.
  other[0] = other[0] == '0' ? '1' : '0';
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"verify", p.path}, 0, ""},
      {{"verify", p.path, "--identifier", p.identifier}, 0, ""},
      {{"verify", "--identifier=" + lower, p.path}, 0, ""},
      {{"verify", p.path, "--identifier", other}, 1,
       "qorv-pack verify: " + p.path + ": the identifier is " + p.identifier + ", not " + other + "\n"},
      {{"verify", p.path, "--identifier"}, 2, "qorv-pack verify: --identifier needs a value (see --help)\n"},
      {{"verify", p.path, p.path}, 2, "qorv-pack verify: give exactly one package (see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      // Each accepted run prints the identifier and then the file and folder counts of the default
      // package.
      EXPECT_EQ(r.out, "identifier: " + p.identifier + "\nok: 2 files, 1 folders\n");
    }
  }
  const CliRun help = Cli({"verify", "--help"});
  EXPECT_NE(help.out.find("cannot detect changed content"), std::string::npos) << help.out;
}

// A package of top.txt, sub\\f0 and sub\\deep\\f1 for the extract cases.
struct Tree {
  TempDir dir;
  std::string path = dir / "t.tvl";
  // The tree holds three files in the folders sub and sub/deep.
  Tree() {
    dir.WriteFile("p/top.txt", "top");
    dir.WriteFile("p/sub/f0", "zero");
    dir.WriteFile("p/sub/deep/f1", "one");
    const CliRun r = Cli({"build", dir / "p", "--library", "--output", path, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

TEST(PackExtract, NamedEntriesAndExistingFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // files in DIR beforehand, each holding "old"
    std::vector<std::string> extra;   // NAMEs and options
    int status;
    std::string files;                // what DIR holds afterwards, "path=content;" sorted
    std::string err;                  // a part of stderr
  } cases[] = {
      {"everything", {}, {}, 0, "sub/deep/f1=one;sub/f0=zero;top.txt=top;", ""},
      {"a folder takes what is below it", {}, {"SUB"}, 0, "sub/deep/f1=one;sub/f0=zero;", ""},
      {"one file, either separator", {}, {"\\sub\\deep\\f1", "top.txt"}, 0, "sub/deep/f1=one;top.txt=top;", ""},
      {"a name the package lacks writes nothing", {}, {"top.txt", "nope"}, 1, "", "the package holds no \"nope\""},
      {"an existing file stops everything", {"sub/f0"}, {}, 1, "sub/f0=old;", "/sub/f0: the file exists (--force"},
      {"only selected files count", {"sub/f0"}, {"top.txt"}, 0, "sub/f0=old;top.txt=top;", ""},
      {"--force replaces", {"sub/f0", "top.txt"}, {"--force"}, 0, "sub/deep/f1=one;sub/f0=zero;top.txt=top;", ""},
      {"a file where a folder goes", {"sub"}, {"--", "sub/deep"}, 1, "sub=old;", "/x/sub: The path does not exist"},
  };
  // Each case builds a new Tree and a new empty x, so no case sees files left by another. "SUB"
  // matching sub shows that names are matched without regard to case. In the last case, x/sub is
  // an ordinary file, so nothing can be written below it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    const std::string dir = t.dir / "x";
    t.dir.MakeDir("x");
    for (const std::string& f : c.before) t.dir.WriteFile("x/" + f, "old");
    std::vector<std::string> args = {"extract", t.path, dir};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty expected message always matches, because find("") returns 0.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    std::string files;
    // Only regular files are collected, as paths relative to DIR. The walk's order is not fixed,
    // which is why the parts are sorted below.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files += std::filesystem::relative(e.path(), dir).string() + "=" + ReadFileBytes(e.path()) + ";";
    }
    std::vector<std::string> parts;
    // The string is split at each ';' and the separator is kept with its part; end is assigned
    // inside the substr call. For example, "b=1;a=2;" gives "b=1;" and "a=2;".
    for (size_t at = 0, end; at < files.size(); at = end + 1) parts.push_back(files.substr(at, (end = files.find(';', at)) - at + 1));
    std::sort(parts.begin(), parts.end());
    std::string sorted;
    for (const std::string& part : parts) sorted += part;
    EXPECT_EQ(sorted, c.files);
  }
}

TEST(PackExtract, StdoutWritesOneEntry) {
  Tree t;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"extract", t.path, "--stdout", "sub/deep/F1"}, 0, "one", ""},
      {{"extract", "--stdout=\\top.txt", t.path}, 0, "top", ""},
      {{"extract", t.path, "--stdout", "sub"}, 1, "", "qorv-pack extract: " + t.path + ": no file \"sub\" in the package\n"},
      {{"extract", t.path, "--stdout", "top.txt", t.dir / "x"}, 2, "",
       "qorv-pack extract: --stdout takes a package and no DIR (see --help)\n"},
  };
  // The name after --stdout is matched without regard to case ("F1"), accepts a leading backslash,
  // and must name a file rather than a folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // No case creates x, not even the one that wrongly passes it as DIR.
  EXPECT_FALSE(PathExists(t.dir / "x"));
}
// Each block must inflate to exactly the size its record gives; a block that
// fails is named by its file.
TEST(PackInspect, VerifyChecksEveryBlockAgainstItsRecordedSize) {
  struct Case {
    uint64_t recorded;
    int status;
    std::string message;
  } cases[] = {{5, 0, ""}, {4, 1, "holds more than its recorded size"}, {6, 1, "holds 5 bytes, its record says 6"}};
  // Every case stores the 5-byte block "hello" but records the size given in the case. A recorded
  // size of 4 is too small and 6 is too large, while 5 passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    TempDir d;
    CPackageComposer composer;
    // AddBlock returns the block's offset, which the file record then points at.
    const uint32_t offset = composer.AddBlock("hello");
    const std::string package = composer.Finish(CPackageComposer::FileRecord(u"\\a.txt", offset, c.recorded) +
                                                CPackageComposer::Terminator());
    std::ofstream(d / "p.tvl", std::ios::binary) << package;
    const CliRun r = Cli({"verify", d / "p.tvl"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status != 0) {
      // A failing block is reported under its file's quoted name, "\a.txt".
      EXPECT_NE(r.err.find("\"\\a.txt\""), std::string::npos) << r.err;
    }
  }
}
}  // namespace
}  // namespace qorv::test
