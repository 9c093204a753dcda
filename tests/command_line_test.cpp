// The wizard's command line, counted as given: the registration switches,
// the batch switch, --open, --help and --version, and option-like arguments,
// which are never taken for a path.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qorv {
namespace {

TEST(WizardCommandLine, ArgumentsAsGiven) {
  using S = WizardStart;
  struct Case {
    std::vector<std::string> args;
    WizardStart start;
    std::string folder;
    // From the table, batchBuild is set only when a path is followed by -build as the last of
    // exactly two arguments, in any letter case; a third argument keeps the path but drops the
    // flag, and an empty string or a registration switch in first place counts as the path.
    bool batch;
  } const cases[] = {
      {{}, S::Run, "", false},
      {{"/p/tarvel.dwf"}, S::Run, "/p/tarvel.dwf", false},
      {{"/p/tarvel.dwf", "-BUILD"}, S::Run, "/p/tarvel.dwf", true},
      {{"", "-build"}, S::Run, "", true},  // the dialog opens and builds nothing
      {{"/p", "-build", "x"}, S::Run, "/p", false},
      {{"/p", "x", "-build"}, S::Run, "/p", false},
      {{"/REGSERVER"}, S::EndAtOnce, "", false},
      {{"/unregserver"}, S::EndAtOnce, "", false},
      {{"/REGSERVER", "-build"}, S::Run, "/REGSERVER", true},
      {{"--help"}, S::Help, "", false},
      {{"/p", "-build", "-h"}, S::Help, "", false},
      {{"--version"}, S::Version, "", false},
      {{"/p", "--version"}, S::Version, "", false},
      // Option-like arguments are never paths, wherever they stand.
      {{"--halp"}, S::UsageError, "", false},
      {{"-"}, S::UsageError, "", false},
      {{"-build"}, S::UsageError, "", false},
      {{"-build", "/p"}, S::UsageError, "", false},
      {{"/p", "-Build", "--frobnicate"}, S::UsageError, "", false},
      // Qt's own options are not taken out first: "-reverse DIR -build"
      // is no batch build of DIR.
      {{"-reverse", "/p", "-build"}, S::UsageError, "", false},
      {{"/p", "-style", "fusion"}, S::UsageError, "", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Bracketing each argument makes empty strings visible in the failure trace.
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const WizardCommandLine cmd = ParseWizardCommandLine(c.args);
    EXPECT_EQ(cmd.start, c.start);
    EXPECT_EQ(cmd.folder, c.folder);
    EXPECT_EQ(cmd.batchBuild, c.batch);
    // A problem text is present exactly for usage errors.
    EXPECT_EQ(cmd.problem.empty(), c.start != S::UsageError);
  }
}

// --open matches in any case and must come first, followed by one non-empty package that does not
// start with '-'; a ./ prefix lets such a name through, and help still overrides.
TEST(WizardCommandLine, OpenTakesOnePackageAndNothingElse) {
  using S = WizardStart;
  struct Case {
    std::vector<std::string> args;
    WizardStart start;
    std::string package;
  } const cases[] = {
      {{"--open", "/p/app.exe"}, S::Run, "/p/app.exe"},
      {{"--OPEN", "lib.tvl"}, S::Run, "lib.tvl"},
      {{"--open", "./-x.tvl"}, S::Run, "./-x.tvl"},
      {{"--open"}, S::UsageError, ""},
      {{"--open", ""}, S::UsageError, ""},
      {{"--open", "-x.tvl"}, S::UsageError, ""},
      {{"--open", "a.tvl", "b.tvl"}, S::UsageError, ""},
      {{"--open", "a.tvl", "-build"}, S::UsageError, ""},
      {{"/p", "--open", "a.tvl"}, S::UsageError, ""},
      {{"--open", "a.tvl", "--help"}, S::Help, ""},  // help wins wherever it stands
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const WizardCommandLine cmd = ParseWizardCommandLine(c.args);
    EXPECT_EQ(cmd.start, c.start);
    EXPECT_EQ(cmd.openPackage, c.package);
    // Neither a folder nor batch build is ever set along with --open, whether or not it succeeds.
    EXPECT_TRUE(cmd.folder.empty());
    EXPECT_FALSE(cmd.batchBuild);
  }
}

// RunEarlySwitches returns an exit status when startup should end: 0 for help, version and
// registration switches, 2 for usage errors, and no value when the program goes on.
TEST(WizardCommandLine, EarlySwitchesPrintAndEnd) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    // Only the start of each stream is compared, plus whether it is empty, so the rest of the help
    // text can change without breaking the test.
    std::string out, err;  // what the output begins with
  } const cases[] = {
      {{"--help"}, 0, "Usage: qorv [PATH [-build]]\n", ""},
      {{"--version"}, 0, "qorv 1.7\n", ""},
      {{"--bogus"}, 2, "", "qorv: unknown option '--bogus' (see qorv --help)\n"},
      {{"-build"}, 2, "", "qorv: -build needs the PATH of a project before it"},
      {{"--open"}, 2, "", "qorv: --open takes exactly one PACKAGE and nothing else (see qorv --help)\n"},
      {{"--open", "a.tvl"}, std::nullopt, "", ""},
      {{"/UNREGSERVER"}, 0, "", ""},
      {{"/p", "-build"}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    std::ostringstream out, err;
    EXPECT_EQ(RunEarlySwitches(ParseWizardCommandLine(c.args), out, err), c.status);
    EXPECT_EQ(out.str().substr(0, c.out.size()), c.out);
    EXPECT_EQ(out.str().empty(), c.out.empty());
    EXPECT_EQ(err.str().substr(0, c.err.size()), c.err);
    EXPECT_EQ(err.str().empty(), c.err.empty());
  }
}

}  // namespace
}  // namespace qorv
