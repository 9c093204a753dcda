// qorv-pack as a CI pipeline drives it: the version, the option syntax,
// errors on stderr and the exit status of a stop.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "cli/command.h"
#include "cli/option_parser.h"
#include "package/package_reader.h"
#include "platform/unicode.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

struct CliRun {
  int status;
  std::string out, err;
};

CliRun Cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> RecordNames(const std::string& package) {
  std::vector<std::string> names;
  CPackageReader reader(package);
  reader.ForEachRecord([&](const PackageRecord& r) {
    names.push_back(Utf16ToUtf8(r.name));
    return true;
  });
  return names;
}

// A small project: two files and a folder, no project file.
struct Project {
  TempDir dir;
  std::string folder = dir / "p";
  Project() {
    dir.WriteFile("p/a.txt", "alpha");
    dir.WriteFile("p/sub/b.txt", "beta");
  }
};

TEST(PackOptions, VersionNamesTheProgramAndTheProjectVersion) {
  const CliRun r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "qorv-pack 1.7\n");
  EXPECT_EQ(r.err, "");
}

TEST(PackOptions, ParserAcceptsBothValueFormsAnyOrderAndDoubleDash) {
  const std::vector<cli::OptionSpec> specs = {{"--out", true}, {"--x", true}, {"--flag", false}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positionals;
    std::string out;    // value of --out
    bool flag;
    std::string error;  // non-empty: the parse fails with this text
  } cases[] = {
      {{"p", "--out", "o"}, {"p"}, "o", false, ""},
      {{"--out=o", "p"}, {"p"}, "o", false, ""},
      {{"--out=", "p"}, {"p"}, "", false, ""},
      {{"--out=a=b", "p"}, {"p"}, "a=b", false, ""},
      {{"--flag", "p", "--out", "-o"}, {"p"}, "-o", true, ""},  // a value may begin with '-'
      {{"--", "--flag", "-p"}, {"--flag", "-p"}, "", false, ""},
      {{"-", "--flag"}, {"-"}, "", true, ""},
      {{"p", "--out"}, {}, "", false, "--out needs a value"},
      {{"--flag=1"}, {}, "", false, "--flag takes no value"},
      {{"--nope=1"}, {}, "", false, "unknown option '--nope'"},
      {{"-q"}, {}, "", false, "unknown option '-q'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    cli::ParsedArgs parsed;
    const std::string error = cli::ParseOptions(c.args, specs, parsed);
    EXPECT_EQ(error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.positionals, c.positionals);
    EXPECT_EQ(parsed.Value("--out"), c.out);
    EXPECT_EQ(parsed.Has("--flag"), c.flag);
  }
}

TEST(PackOptions, BuildTakesOptionsInEveryForm) {
  Project p;
  const std::string out = p.dir / "out.tvl";
  const std::vector<std::vector<std::string>> forms = {
      {"build", p.folder, "--output", out, "--library"},
      {"build", "--output=" + out, "--library", p.folder},
      {"build", "--library", "--output=" + out, "--", p.folder},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::filesystem::remove(out);
    const CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RecordNames(out), (std::vector<std::string>{"\\a.txt", "\\sub", "\\sub\\b.txt"}));
  }
}

TEST(PackOptions, BuildUsageErrorsExitTwoOnStderr) {
  Project p;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"build", p.folder, "--output"}, "--output needs a value"},
      {{"build", p.folder, "--save=yes"}, "--save takes no value"},
      {{"build", p.folder, "--bogus"}, "unknown option '--bogus'"},
      {{"build", p.folder, p.folder}, "more than one PATH given"},
      {{"build", "--library"}, "no PATH given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qorv-pack build: " + c.message + " (see --help)\n");
  }
}

// The log keeps its lines on stdout; stderr gets the same File/Error pair.
TEST(PackOptions, FailedBuildRepeatsItsErrorOnStderr) {
  Project p;
  const std::string out = p.dir / "missing/out.tvl";
  const CliRun r = Cli({"build", p.folder, "--library", "--output", out, "--language", "English"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File: " + out + "\nError: "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("qorv-pack build: File: " + out + "\nqorv-pack build: Error: ", 0), 0u) << r.err;
  const size_t errorAt = r.err.find("Error: ") + 7;
  EXPECT_NE(r.out.find(r.err.substr(errorAt)), std::string::npos) << "the same error text in the log";
}

TEST(PackOptions, StopStatusIsTheShellsSignalStatus) {
  EXPECT_EQ(cli::StopStatus(SIGINT), 130);
  EXPECT_EQ(cli::StopStatus(SIGTERM), 143);
  EXPECT_EQ(cli::StopStatus(0), 1);
}


// --exclude and --include after the project file's EXCLUDE lines, seen
// through --dry-run, which writes nothing.
TEST(PackSelection, PatternsChooseTheNamesInOrder) {
  struct Case {
    std::vector<std::string> patterns;
    std::string names;
  } cases[] = {
      {{}, "docs\ndocs\\deep\ndocs\\deep\\b.txt\ndocs\\notes.txt\nmain.tvx\n"},  // old.bak: EXCLUDE line
      {{"--exclude", "docs"}, "main.tvx\n"},  // a folder takes everything below it
      {{"--exclude=DEEP"}, "docs\ndocs\\notes.txt\nmain.tvx\n"},
      {{"--exclude", "*.txt"}, "docs\ndocs\\deep\nmain.tvx\n"},
      {{"--exclude", "docs", "--include", "b.txt"}, "docs\ndocs\\deep\ndocs\\deep\\b.txt\nmain.tvx\n"},
      {{"--include", "*.bak"}, "docs\ndocs\\deep\ndocs\\deep\\b.txt\ndocs\\notes.txt\nmain.tvx\nold.bak\n"},
      {{"--include", "docs", "--exclude", "docs"}, "main.tvx\n"},
      {{"--exclude", "*.tvl", "--include", "*"},  // the output stays out
       "docs\ndocs\\deep\ndocs\\deep\\b.txt\ndocs\\notes.txt\nmain.tvx\nold.bak\ntarvel.dwf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.patterns));
    TempDir d;
    d.WriteFile("p/docs/deep/b.txt", "b");
    d.WriteFile("p/docs/notes.txt", "n");
    d.WriteFile("p/main.tvx", "m");
    d.WriteFile("p/old.bak", "o");
    d.WriteFile("p/out.tvl", "the previous package is never packed");
    d.WriteFile("p/tarvel.dwf", "OUTPUT out.tvl\r\nTYPE Library\r\nEXCLUDE old.bak\r\nEXCLUDE tarvel.dwf\r\n");
    std::vector<std::string> args = {"build", d / "p", "--dry-run"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.names);
    EXPECT_EQ(ReadFileBytes(d / "p/out.tvl"), "the previous package is never packed");
  }
}

TEST(PackSelection, ChecksReportEveryProblemInOneRun) {
  TempDir d;
  d.WriteFile("p/sub/line\nbreak.txt", "x");
  d.WriteFile("p/Twin.txt", "1");
  d.WriteFile("p/twin.txt", "2");
  const CliRun r = Cli({"build", d / "p", "--application"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  for (const std::string& line : {
           std::string("qorv-pack build: Please enter Output File!\n"),
           std::string("qorv-pack build: Please select Startup!\n"),
           std::string("qorv-pack build: sub\\line\\x0Abreak.txt: cannot be packed: "),
           std::string("qorv-pack build: twin.txt: another item, \"T"),
           std::string("give --exclude with the last part of its Name"),
       }) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin:\n" << r.err;
  }
  // Leaving both items out as the hint says clears them.
  const CliRun fixed = Cli({"build", d / "p", "--library", "--output=x.tvl", "--exclude", "line*", "--exclude=twin.txt",
                            "--dry-run"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "sub\n");
}
}  // namespace
}  // namespace qorv::test
