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

}  // namespace
}  // namespace qorv::test
