// The shell completions of qorv-pack and qorv-script offer exactly the
// commands and options the programs take: bash's answers are asked of bash
// itself, zsh's are read from its option specs.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "cli/command.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

using Words = std::set<std::string>;

const std::string kCompletions = std::string(QORV_SOURCE_DIR) + "/resources/completions/";

Words Split(const std::string& text) {
  Words words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// Runs a bash script and returns what it printed.
std::string RunBash(const std::string& script) {
  TempDir dir;
  const std::string path = dir / "run.sh";
  dir.WriteFile("run.sh", script);
  FILE* pipe = ::popen(("bash " + path + " 2>&1").c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// What bash offers for the words typed so far (the last one is the word being completed).
Words BashCandidates(const std::string& file, const std::string& function, const std::string& words) {
  return Split(RunBash("source " + kCompletions + file + "\n"
                       "COMP_WORDS=(" + words + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" + function +
                       "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n"));
}

Words WithHelp(const std::vector<cli::OptionSpec>& options) {
  Words names{"--help"};
  for (const cli::OptionSpec& option : options) names.insert(option.name);
  return names;
}

// The option names zsh's _arguments specs of a text declare: '--name[...]',
// '--name=[...]', '*--name', '(excluded)--name' and {-e,--eval}.
Words ZshOptions(const std::string& text) {
  Words names;
  const std::regex spec(R"([{,'\s)*](--?[A-Za-z][A-Za-z-]*)(?=[,}\[=]))");
  for (std::sregex_iterator it(text.begin(), text.end(), spec), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The options with a value that zsh's specs declare: '--name=[...]', and a
// short option as '-o[...]:...', its value the next word (qorv-pack reads
// no '-o=value').
Words ZshValueOptions(const std::string& text) {
  Words names;
  const std::regex spec(R"re((--[A-Za-z][A-Za-z-]*)=\[|'(-[A-Za-z])\[[^\]]*\]:)re");
  for (std::sregex_iterator it(text.begin(), text.end(), spec), end; it != end; ++it)
    names.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  return names;
}

// The option names that the arms of a bash "case SUBJECT in ... esac" list,
// patterns continued over lines included, the "-*" catch-all not.
Words BashCaseOptions(const std::string& script, const std::string& subject) {
  const size_t at = script.find("case " + subject + " in");
  if (at == std::string::npos) return {};
  const std::string block = script.substr(at, script.find("esac", at) - at);
  const std::regex arm(R"re(\n\s*((?:--?[A-Za-z][A-Za-z-]*\s*\|\s*(?:\\\n\s*)?)*--?[A-Za-z][A-Za-z-]*)\))re");
  const std::regex option(R"re(--?[A-Za-z][A-Za-z-]*)re");
  Words names;
  for (std::sregex_iterator it(block.begin(), block.end(), arm), end; it != end; ++it) {
    const std::string pattern = (*it)[1];
    for (std::sregex_iterator o(pattern.begin(), pattern.end(), option); o != end; ++o) names.insert(o->str());
  }
  return names;
}

// Every option that takes a value in some command. bash's lists do not say
// which command they are for, so none may be a flag in another.
Words ValueOptionsOfEveryCommand() {
  Words values, flags;
  for (const std::string& name : cli::CommandNames())
    for (const cli::OptionSpec& option : cli::FindCommand(name)->Options())
      (option.TakesValue() ? values : flags).insert(option.name);
  for (const std::string& name : values) EXPECT_FALSE(flags.count(name)) << name << " is a flag in one command";
  return values;
}

std::string ZshFunction(const std::string& file, const std::string& name) {
  const std::string text = ReadFileBytes(kCompletions + file);
  const size_t at = text.find(name + "() {");
  return at == std::string::npos ? std::string() : text.substr(at, text.find("\n}\n", at) - at);
}

TEST(ShellCompletion, BashCompletesCommandsAndTheirOptions) {
  const std::string bash = "complete -p qorv-pack >/dev/null || echo not-registered\n";
  EXPECT_EQ(RunBash("source " + kCompletions + "qorv-pack.bash\n" + bash), "");
  Words commands{"--help", "--version"};
  for (const std::string& name : cli::CommandNames()) commands.insert(name);
  EXPECT_EQ(BashCandidates("qorv-pack.bash", "_qorv_pack", "qorv-pack ''"), commands);
  EXPECT_EQ(BashCandidates("qorv-pack.bash", "_qorv_pack", "qorv-pack b"), Words{"build"});
  EXPECT_EQ(BashCandidates("qorv-pack.bash", "_qorv_pack", "qorv-pack build --j"), (Words{"--jobs", "--json"}));
  for (const std::string& name : cli::CommandNames()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(BashCandidates("qorv-pack.bash", "_qorv_pack", "qorv-pack " + name + " -"),
              WithHelp(cli::FindCommand(name)->Options()));
  }
}

TEST(ShellCompletion, BashOffersPackagesAndFoldersWhereTheyBelong) {
  TempDir dir;
  for (const char* name : {"a.tvl", "B.EXE", "c.txt", "page.tvx"}) dir.WriteFile(name, "");
  dir.MakeDir("sub");
  const std::string in = "cd " + dir.Path() + " && ";
  struct Case {
    std::string words;
    Words expected;
  } cases[] = {
      {"qorv-pack list ''", {"a.tvl", "B.EXE", "sub"}},
      {"qorv-pack extract a.tvl ''", {"sub"}},
      {"qorv-pack build ''", {"sub"}},
      {"qorv-pack build sub --startup ''", {"page.tvx"}},
      {"qorv-pack build sub --output = a", {"a.tvl"}},
      {"qorv-pack verify --identifier X ''", {"a.tvl", "B.EXE", "sub"}},
      {"qorv-pack list a.tvl ''", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(Split(RunBash(in + "source " + kCompletions + "qorv-pack.bash\nCOMP_WORDS=(" + c.words +
                            ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_qorv_pack\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")),
              c.expected);
  }
}

// After an option with a value bash completes the value (or nothing), and
// skips the value when it counts the positional arguments: both lists are
// the options that take one.
TEST(ShellCompletion, BashKnowsWhichOptionsTakeAValue) {
  const Words values = ValueOptionsOfEveryCommand();
  ASSERT_TRUE(values.count("--output"));
  const std::string script = ReadFileBytes(kCompletions + "qorv-pack.bash");
  EXPECT_EQ(BashCaseOptions(script, "$prev"), values) << "the value completions";
  EXPECT_EQ(BashCaseOptions(script, "$word"), values) << "the positional count";
}

TEST(ShellCompletion, TheValueListsAreReadArmByArm) {
  const std::string script = "case $prev in\n  --a | --b)\n    x ;;\n  --c | \\\n    --d)\n    y ;;\n"
                             "  -*) ;;\n  *) ;;\nesac\ncase $word in\n  --e) ;;\nesac\n";
  EXPECT_EQ(BashCaseOptions(script, "$prev"), (Words{"--a", "--b", "--c", "--d"}));
  EXPECT_EQ(BashCaseOptions(script, "$word"), Words{"--e"});
  EXPECT_EQ(BashCaseOptions(script, "$other"), Words{});
}

TEST(ShellCompletion, ZshNamesEachCommandsOptions) {
  for (const std::string& name : cli::CommandNames()) {
    SCOPED_TRACE(name);
    const std::string body = ZshFunction("_qorv-pack", "_qorv-pack_" + name);
    ASSERT_FALSE(body.empty()) << "no _qorv-pack_" << name;
    const std::vector<cli::OptionSpec> options = cli::FindCommand(name)->Options();
    EXPECT_EQ(ZshOptions(body), WithHelp(options));
    Words values;
    for (const cli::OptionSpec& option : options)
      if (option.TakesValue()) values.insert(option.name);
    EXPECT_EQ(ZshValueOptions(body), values) << "zsh's '--name=[' (or '-o[...]:') marks an option with a value";
    EXPECT_NE(ZshFunction("_qorv-pack", "_qorv-pack").find("'" + name + ":"), std::string::npos);
  }
}

// qorv-script parses its options by hand; its --help is the table.
TEST(ShellCompletion, QorvScriptOffersTheOptionsOfItsHelp) {
  std::string help;
  if (FILE* pipe = ::popen((std::string(QORV_BIN_DIR) + "/qorv-script --help").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
    ::pclose(pipe);
  }
  Words named;
  const std::regex option(R"((^|[\s,])(--?[A-Za-z][A-Za-z-]*))");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) named.insert((*it)[2]);
  ASSERT_TRUE(named.count("--languages")) << help;
  EXPECT_EQ(BashCandidates("qorv-script.bash", "_qorv_script", "qorv-script -"), named);
  EXPECT_EQ(ZshOptions(ReadFileBytes(kCompletions + "_qorv-script")), named);
}

}  // namespace
}  // namespace qorv::test
