// qorv-pack as a CI pipeline drives it: the version, the option syntax,
// errors on stderr and the exit status of a stop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/command.h"
#include "cli/option_parser.h"
#include "package/read/package_reader.h"
#include "platform/unicode.h"
#include "support/cli_run.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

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
  // Cli runs the command line and keeps its exit status, stdout and stderr apart, so a test can
  // check each of them on its own.
  const CliRun r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  // Only the version goes to stdout, as one line with a trailing newline; stderr stays empty, so a
  // pipeline can read it without filtering.
  EXPECT_EQ(r.out, "qorv-pack 1.7\n");
  EXPECT_EQ(r.err, "");
}

TEST(PackOptions, ParserAcceptsBothValueFormsAnyOrderAndDoubleDash) {
  // The second field names the option's value, as OUT; left empty it makes the option a flag,
  // which is why "--flag=1" fails below while "--out=" is accepted with an empty value.
  const std::vector<cli::OptionSpec> specs = {{"--out", "OUT", {}}, {"--x", "X", {}}, {"--flag", {}, {}}};
  // Each row gives the arguments, the positionals and the --out value that should come out of
  // them, whether --flag was seen, and the error text when the parse must fail.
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
  // After "--" every word is positional, so {"--", "--flag", "-p"} yields two positionals and no
  // flag. A lone "-" is also positional. "-q", a single dash with a letter, is an unknown option.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    cli::ParsedArgs parsed;
    // ParseOptions fills parsed and returns an empty string on success, or the error text on
    // failure.
    const std::string error = cli::ParseOptions(c.args, specs, parsed);
    EXPECT_EQ(error, c.error);
    // When the parse fails, parsed is not compared at all, so the other fields of an error row are
    // only placeholders.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.positionals, c.positionals);
    // An option that was never given reads as an empty string, the same as "--out=", which is why
    // rows without --out expect "".
    EXPECT_EQ(parsed.Value("--out"), c.out);
    EXPECT_EQ(parsed.Has("--flag"), c.flag);
  }
}

// The same build, with the options placed before and after PATH, in both value forms, and after
// "--".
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
    // Removing the output before each form makes the record check see only what that form's run
    // wrote.
    std::filesystem::remove(out);
    const CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The records are named from the project root with backslashes, and a folder comes before the
    // files below it; "\\sub" exists only because p/sub/b.txt was written.
    EXPECT_EQ(RecordNames(out), (std::vector<std::string>{"\\a.txt", "\\sub", "\\sub\\b.txt"}));
  }
}

// A usage error exits with status 2, leaves stdout empty and writes one stderr line of the form
// "qorv-pack build: MESSAGE (see --help)".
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
      {{"build", p.folder, "--watch", "--json"}, "--watch and --json exclude each other"},
      {{"build", p.folder, "--dry-run", "--watch"}, "--watch and --dry-run exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun r = Cli(c.args);
    // Status 2 separates a wrong command line from a build that ran and failed, which exits with
    // 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qorv-pack build: " + c.message + " (see --help)\n");
  }
}

// The log keeps its lines on stdout; stderr gets the same File/Error pair.
TEST(PackOptions, FailedBuildRepeatsItsErrorOnStderr) {
  // The output lies in a folder that does not exist, so the build starts and then fails when it
  // writes, which gives status 1 rather than 2.
  Project p;
  const std::string out = p.dir / "missing/out.tvl";
  const CliRun r = Cli({"build", p.folder, "--library", "--output", out, "--language", "English"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File: " + out + "\nError: "), std::string::npos) << r.out;
  // rfind(x, 0) == 0 checks that stderr begins with x. Each of the two lines carries the command
  // prefix on its own line.
  EXPECT_EQ(r.err.rfind("qorv-pack build: File: " + out + "\nqorv-pack build: Error: ", 0), 0u) << r.err;
  // The 7 skips "Error: " itself, leaving only the reason, which must then appear unchanged in the
  // stdout log as well.
  const size_t errorAt = r.err.find("Error: ") + 7;
  EXPECT_NE(r.out.find(r.err.substr(errorAt)), std::string::npos) << "the same error text in the log";
}

// The README shows this failure as a user sees it: the sample must stay the
// program's own text.
TEST(PackOptions, TheReadmesFailedBuildSampleIsWhatTheProgramPrints) {
  // QORV_SOURCE_DIR points at the source tree, so the test reads the README that ships with the
  // code.
  const std::string readme = ReadFileBytes(std::string(QORV_SOURCE_DIR) + "/README.md");
  const size_t intro = readme.find("`File:` and `Error:` lines on stderr:");
  ASSERT_NE(intro, std::string::npos);
  // The 4 skips the opening "```\n" fence, so the sample runs from its first line up to the
  // closing fence.
  const size_t start = readme.find("```\n", intro) + 4;
  const std::string sample = readme.substr(start, readme.find("```", start) - start);
  Project p;
  // --quiet keeps stdout empty; the README sample is only what appears on stderr.
  const CliRun r = Cli({"build", p.folder, "--library", "--output", p.dir / "missing/hello.tvl", "--quiet"});
  std::string shown = r.err;
  // Every occurrence of the temporary folder's path becomes "/tmp", so the paths match the fixed
  // ones that the README shows.
  for (size_t at; (at = shown.find(p.dir.Path())) != std::string::npos;) shown.replace(at, p.dir.Path().size(), "/tmp");
  EXPECT_EQ(shown, sample);
}

TEST(PackOptions, StopStatusIsTheShellsSignalStatus) {
  // A signal stop maps to 128 plus the signal number, as a shell reports it: SIGINT (2) gives 130
  // and SIGTERM (15) gives 143. Any other signal, and 0, give plain failure, 1.
  EXPECT_EQ(cli::StopStatus(SIGINT), 130);
  EXPECT_EQ(cli::StopStatus(SIGTERM), 143);
  EXPECT_EQ(cli::StopStatus(SIGHUP), 1);
  EXPECT_EQ(cli::StopStatus(0), 1);
}


// --exclude and --include after the project file's EXCLUDE lines, seen
// through --dry-run, which writes nothing.
TEST(PackSelection, PatternsChooseTheNamesInOrder) {
  // The patterns are added after PATH; names gives the whole expected --dry-run stdout, one name
  // per line with backslashes and no leading separator.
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
  // Patterns are applied in order and the last one that matches a name decides. So "--exclude docs
  // --include b.txt" brings back b.txt together with the folders docs and docs\deep, but not
  // notes.txt. "--exclude=DEEP" removes deep, which shows that matching ignores case.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.patterns));
    // Each case gets a fresh folder, so nothing written by one case can change what the next one
    // lists.
    TempDir d;
    d.WriteFile("p/docs/deep/b.txt", "b");
    d.WriteFile("p/docs/notes.txt", "n");
    d.WriteFile("p/main.tvx", "m");
    d.WriteFile("p/old.bak", "o");
    d.WriteFile("p/out.tvl", "the previous package is never packed");
    // The project file tarvel.dwf uses CRLF line ends. Its EXCLUDE lines keep out old.bak and the
    // project file itself, until an --include such as "*" or "*.bak" matches them again.
    d.WriteFile("p/tarvel.dwf", "OUTPUT out.tvl\r\nTYPE Library\r\nEXCLUDE old.bak\r\nEXCLUDE tarvel.dwf\r\n");
    std::vector<std::string> args = {"build", d / "p", "--dry-run"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.names);
    // out.tvl is neither listed nor rewritten in any case, even under --include "*", because
    // --dry-run writes nothing.
    EXPECT_EQ(ReadFileBytes(d / "p/out.tvl"), "the previous package is never packed");
  }
}

// One run has to collect all problems: the missing output and the missing startup of an
// application, a name holding a line break, and two names that differ only in case.
TEST(PackSelection, ChecksReportEveryProblemInOneRun) {
  TempDir d;
  // The line break in the name is reported escaped as \x0A, so the stderr line stays one line.
  d.WriteFile("p/sub/line\nbreak.txt", "x");
  d.WriteFile("p/Twin.txt", "1");
  d.WriteFile("p/twin.txt", "2");
  // --application without --output or --startup adds the two "Please ..." messages to the name
  // problems.
  const CliRun r = Cli({"build", d / "p", "--application"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The fragments are matched anywhere in stderr. The last one is the hint about --exclude that
  // follows the case clash.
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

// --dry-run writes nothing, so a project without an output lists its Names;
// the other checks still hold.
TEST(PackSelection, DryRunNeedsNoOutput) {
  TempDir d;
  d.WriteFile("p/a.txt", "a");
  // As a library with --dry-run and no output, the build lists a.txt and exits 0 with stderr
  // empty.
  const CliRun library = Cli({"build", d / "p", "--library", "--dry-run"});
  EXPECT_EQ(library.status, 0) << library.err;
  EXPECT_EQ(library.out, "a.txt\n");
  EXPECT_EQ(library.err, "");
  // Without --library the build is an application, so the missing startup still fails it with
  // status 2, while the missing output is not reported under --dry-run.
  const CliRun application = Cli({"build", d / "p", "--dry-run"});
  EXPECT_EQ(application.status, 2);
  EXPECT_EQ(application.out, "");
  EXPECT_EQ(application.err.find("Please enter Output File!"), std::string::npos) << application.err;
  EXPECT_NE(application.err.find("qorv-pack build: Please select Startup!\n"), std::string::npos) << application.err;
}

// --quiet and --json on success and on failure: what stdout and stderr hold.
TEST(PackOutput, QuietAndJsonReplaceTheLog) {
  Project p;
  // bad lies under a folder that does not exist, so that build fails when it writes and exits 1.
  const std::string good = p.dir / "out.tvl", bad = p.dir / "missing/out.tvl";
  struct Case {
    std::string option, output;
    int status;
    // Only a prefix is compared because the identifier of a good build and the error text of a bad
    // one are not known in advance.
    std::string out;   // a prefix of stdout
    bool errEmpty;
  } cases[] = {
      {"--quiet", good, 0, "", true},
      {"--quiet", bad, 1, "", false},
      {"--json", good, 0, "{\"output\": \"" + good + "\", \"identifier\": \"", true},
      {"--json", bad, 1,
       "{\"output\": \"" + bad + "\", \"identifier\": null, \"kind\": \"library\", \"files\": 2, \"folders\": 1, "
       "\"bytes_in\": 9, \"bytes_out\": null, \"status\": \"failed\", \"error\": \"" + bad + ": ",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.output);
    const CliRun r = Cli({"build", p.folder, "--library", "--output", c.output, c.option});
    EXPECT_EQ(r.status, c.status);
    // rfind(prefix, 0) == 0 means stdout starts with the prefix; an empty prefix always passes,
    // and the --quiet check below narrows it to an empty stdout.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err.empty(), c.errEmpty) << r.err;
    if (c.option == "--quiet") {
      EXPECT_EQ(r.out, "");
    }
    if (c.option == "--json") {
      // Exactly one newline, with the object ending in "}\n", means the whole JSON object is on
      // one line.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one object on one line";
      EXPECT_TRUE(r.out.ends_with("}\n")) << r.out;
    }
  }
  // A separate build gives the full object to compare. The identifier is read back from the
  // written package, and bytes_out must equal the file's size; bytes_in 9 is "alpha" plus "beta".
  const CliRun json = Cli({"build", p.folder, "--library", "--output", good, "--json"});
  // Open returns a Result that converts to false on failure; Identifier() is optional, and
  // value_or("") covers a package without one.
  Result<CPackageReader> reader = CPackageReader::Open(good);
  ASSERT_TRUE(reader) << reader.error().Describe();
  EXPECT_EQ(json.out, "{\"output\": \"" + good + "\", \"identifier\": \"" + reader->Identifier().value_or("") +
                          "\", \"kind\": \"library\", \"files\": 2, \"folders\": 1, \"bytes_in\": 9, \"bytes_out\": " +
                          std::to_string(std::filesystem::file_size(good)) + ", \"status\": \"done\", \"error\": null, " +
                          "\"cache\": {\"local_hits\": 0, \"remote_hits\": 0, \"misses\": 0, \"bytes_fetched\": 0, " +
                          "\"bytes_sent\": 0, \"rejected\": 0}}\n");
  // The exclusion is reported with status 2 even though no --output is given.
  const CliRun both = Cli({"build", p.folder, "--quiet", "--json"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--quiet and --json exclude each other"), std::string::npos);
}

// A real qorv-pack process stopped by a signal while it writes: the exit
// status says which signal, and --json still prints its object.
TEST(PackOutput, SignalStopsExitWithTheShellsStatus) {
  TempDir d;
  // Eight 4 MiB copies of the same bytes, 32 MiB in all, give the build enough work to still be
  // writing when the signal arrives.
  const std::string noise = NoiseBytes(4 << 20, 7);
  for (int i = 0; i < 8; ++i) d.WriteFile("p/big" + std::to_string(i) + ".bin", noise);
  // The out folder starts empty, so its listing shows first when the temporary package appears and
  // then that it is gone after the stop.
  d.MakeDir("out");
  const std::string exe = std::string(QORV_BIN_DIR) + "/qorv-pack";
  const std::string folder = d / "p", output = d / "out/o.tvl";
  // The expected statuses are the ones StopStatus gives above: 130 for SIGINT and 143 for SIGTERM.
  for (const auto& [signal, expected] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signal);
    int pipeFd[2];
    // The pipe carries the child's stdout, which holds the --json object.
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, stdout becomes the pipe's write end and the read end is closed. _exit(127)
    // runs only if execl fails.
    if (pid == 0) {
      ::dup2(pipeFd[1], 1);
      ::close(pipeFd[0]);
      // Without the cache, which would turn the build of these alike files
      // into a quick cipher pass that may end before the signal.
      ::execl(exe.c_str(), exe.c_str(), "build", folder.c_str(), "--library", "--output", output.c_str(), "--json",
              "--no-cache", nullptr);
      ::_exit(127);
    }
    ::close(pipeFd[1]);
    // The temporary package appears once the build writes.
    for (int i = 0; i < 2000 && ListFolder(d / "out").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, signal);
    // The parent closed its copy of the write end, so read returns 0 once the child exits and the
    // loop ends.
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) seen.append(buf, size_t(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The program must catch the signal and exit on its own; a process killed by the signal would
    // fail this check.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal";
    EXPECT_EQ(WEXITSTATUS(status), expected) << seen;
    // Even when cancelled, --json prints its object, with status "cancelled" and a null error.
    EXPECT_NE(seen.find("\"status\": \"cancelled\", \"error\": null, \"cache\": "), std::string::npos) << seen;
    // The temporary package is removed on the stop, leaving the out folder empty.
    EXPECT_EQ(ListFolder(d / "out"), "");
  }
}
}  // namespace
}  // namespace qorv::test
