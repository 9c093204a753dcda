// qorv-pack diff: packages compared by what they hold, whatever their bytes.
#include <gtest/gtest.h>

#include "support/cli_run.h"
#include "support/package_composer.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// A Library of folder built into path.
void BuildLibrary(const std::string& folder, const std::string& path) {
  // --quiet keeps the log out of the way; on failure stderr is shown with the assertion.
  const CliRun r = Cli({"build", folder, "--library", "--output", path, "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
}

// The source folder both builds start from: a file in pieces among them.
void WriteProject(const TempDir& d) {
  d.WriteFile("p/main.tvx", "main page");
  d.WriteFile("p/data/a.txt", "aaaa");
  d.WriteFile("p/data/b.txt", "bbbb");
  d.WriteFile("p/data/old.txt", "to be removed");
  // 5 MiB of irregular bytes with seed 7. The diff test regenerates the same bytes from the same
  // seed to change a single byte.
  d.WriteFile("p/big.bin", IrregularBytes(5u << 20, 7));
  for (const char* f : {"p/main.tvx", "p/data/a.txt", "p/data/b.txt", "p/data/old.txt", "p/big.bin"}) {
    // Every file gets the same fixed time, so a later build reports a time change only where a
    // test sets another time.
    d.SetMTime(f, 1700000000);
  }
}

TEST(PackageDiff, TwoBuildsOfOneFolderAreTheSameThoughTheirBytesDiffer) {
  TempDir d;
  WriteProject(d);
  BuildLibrary(d / "p", d / "one.tvl");
  BuildLibrary(d / "p", d / "two.tvl");
  // The two packages must differ in their bytes, or the test below would not show that diff
  // compares contents rather than bytes.
  ASSERT_NE(ReadFileBytes(d / "one.tvl"), ReadFileBytes(d / "two.tvl"));
  const CliRun r = Cli({"diff", d / "one.tvl", d / "two.tvl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Options may follow the packages. --jobs 1 checks the blocks one at a time, and the object
  // lists no differences.
  const CliRun json = Cli({"diff", "--json", d / "one.tvl", d / "two.tvl", "--jobs", "1"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"a\": \"" + d / "one.tvl" + "\", \"b\": \"" + d / "two.tvl" +
                          "\", \"same\": true, \"kind_a\": \"library\", \"kind_b\": \"library\", \"stub\": null, "
                          "\"differences\": []}\n");
}

TEST(PackageDiff, EachChangedAddedRemovedAndRetimedEntryIsNamed) {
  TempDir d;
  WriteProject(d);
  BuildLibrary(d / "p", d / "a.tvl");
  // "AAAA" has the same size as "aaaa", so only the content differs.
  d.WriteFile("p/data/a.txt", "AAAA");  // same size, other content
  d.SetMTime("p/data/a.txt", 1700000000);
  // b.txt keeps its content and is 60 seconds newer, so only "time" is reported for it.
  d.SetMTime("p/data/b.txt", 1700000060);  // only the time
  std::string big = IrregularBytes(5u << 20, 7);
  // One bit flipped three bytes before the end of the file changes only its last piece, and the
  // diff still has to find it.
  big[(5u << 20) - 3] ^= 1;  // one byte in the last piece
  d.WriteFile("p/big.bin", big);
  d.SetMTime("p/big.bin", 1700000000);
  d.WriteFile("p/data/new.txt", "new");
  d.SetMTime("p/data/new.txt", 1700000000);
  ASSERT_EQ(std::remove((d / "p/data/old.txt").c_str()), 0);
  d.WriteFile("p/main.tvx", "main page, longer");
  d.SetMTime("p/main.tvx", 1700000000);
  BuildLibrary(d / "p", d / "b.tvl");

  const std::string a = d / "a.tvl", b = d / "b.tvl";
  const CliRun r = Cli({"diff", a, b});
  // Status 1 means the packages differ. The lines are sorted by name, use forward slashes, and
  // name which package holds an entry the other lacks.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "File big.bin differs: content\n"
                   "File data/a.txt differs: content\n"
                   "File data/b.txt differs: time\n"
                   "Only in " + b + ": data/new.txt\n"
                   "Only in " + a + ": data/old.txt\n"
                   "File main.tvx differs: content, size\n");
  const CliRun json = Cli({"diff", a, b, "--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_NE(json.out.find("\"same\": false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"name\": \"data/b.txt\", \"change\": \"differs\", \"what\": [\"time\"]}"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"name\": \"data/old.txt\", \"change\": \"only_in_a\", \"what\": []}"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"name\": \"main.tvx\", \"change\": \"differs\", \"what\": [\"content\", \"size\"]}"),
            std::string::npos)
      << json.out;
}

TEST(PackageDiff, KindsStubsAndAFolderInPlaceOfAFile) {
  TempDir d;
  d.WriteFile("p/main.tvx", "m");
  d.SetMTime("p/main.tvx", 1700000000);
  d.WriteFile("stub1", "MZ one stub");
  d.WriteFile("stub2", "MZ another stub");
  // An application needs --startup, and --stub gives the bytes that lead the package; the two
  // stubs differ only in their text.
  auto application = [&](const std::string& stub, const std::string& out) {
    const CliRun r = Cli({"build", d / "p", "--output", out, "--startup", "main.tvx", "--stub", stub, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  application(d / "stub1", d / "one.exe");
  // Two builds with the same stub are expected to compare as the same.
  application(d / "stub1", d / "same.exe");
  application(d / "stub2", d / "two.exe");
  BuildLibrary(d / "p", d / "lib.tvl");
  // A folder named like a file of the others.
  CPackageComposer composer;
  // The composer writes a package whose only record is a folder named \main.tvx, which the library
  // holds as a file.
  const std::string folderPackage =
      composer.Finish(CPackageComposer::FolderRecord(u"\\main.tvx") + CPackageComposer::Terminator());
  WriteFileBytes(d / "folder.tvl", folderPackage);

  struct Case {
    std::string a, b;
    int status;
    std::string out;
  } cases[] = {
      {"one.exe", "same.exe", 0, ""},
      {"one.exe", "two.exe", 1, "Stubs differ: " + d / "one.exe" + " and " + d / "two.exe" + "\n"},
      {"one.exe", "lib.tvl", 1, "Kinds differ: " + d / "one.exe" + " is an application, " + d / "lib.tvl" + " a library\n"},
      {"lib.tvl", "folder.tvl", 1, "main.tvx is a file in " + d / "lib.tvl" + " and a folder in " + d / "folder.tvl" + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    const CliRun r = Cli({"diff", d / c.a, d / c.b});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(PackageDiff, TroubleExitsTwoWithTheReasonAndNothingOnStdout) {
  TempDir d;
  d.WriteFile("p/f", "x");
  BuildLibrary(d / "p", d / "good.tvl");
  // A block that inflates to fewer bytes than its record says.
  CPackageComposer composer;
  // AddBlock returns the offset the record points to; the record then claims 6 bytes for the 5 of
  // "hello".
  const uint32_t at = composer.AddBlock("hello");
  WriteFileBytes(d / "damaged.tvl",
                 composer.Finish(CPackageComposer::FileRecord(u"\\f", at, 6) + CPackageComposer::Terminator()));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"diff", d / "good.tvl", d / "damaged.tvl"}, d / "damaged.tvl" + ": \"\\f\" holds 5 bytes, its record says 6"},
      {{"diff", d / "damaged.tvl", d / "good.tvl", "--json"}, d / "damaged.tvl" + ": \"\\f\" holds 5 bytes"},
      {{"diff", d / "missing.tvl", d / "good.tvl"}, d / "missing.tvl" + ": cannot open"},
      {{"diff", d / "good.tvl"}, "give exactly two packages"},
      {{"diff", d / "good.tvl", d / "good.tvl", "--jobs", "0"}, "--jobs needs a number"},
  };
  for (const Case& c : cases) {
    // The last argument is different in every case, so it identifies the case in a failure.
    SCOPED_TRACE(c.args.back());
    const CliRun r = Cli(c.args);
    // Trouble exits 2, leaves stdout empty, and prefixes stderr with the command, whether or not
    // --json is given.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qorv-pack diff: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace qorv::test
