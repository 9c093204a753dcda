// The manual page and the --help texts of qorv-pack keep up with the option
// tables the commands parse: every option of every command is in its usage
// lines, in its synopsis line and in its section of the manual page, and
// the help lists the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli/command.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// The manual page with roff's "\-" read as a dash.
std::string Manual() {
  std::string manual = ReadFileBytes(std::string(QORV_SOURCE_DIR) + "/src/cli/qorv-pack.1");
  for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.erase(at, 1);
  return manual;
}

// Every synopsis line of a command: from ".B qorv-pack NAME" to its ".br".
std::string SynopsisOf(const std::string& manual, const std::string& command) {
  std::string lines;
  const std::string head = ".B qorv-pack " + command + "\n";
  for (size_t at = manual.find(head); at != std::string::npos; at = manual.find(head, at + 1))
    lines += manual.substr(at, manual.find(".br\n", at) - at);
  return lines;
}

// The command's own section: from ".SH NAME" to the next ".SH".
std::string SectionOf(const std::string& manual, std::string command) {
  std::transform(command.begin(), command.end(), command.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  const size_t at = manual.find(".SH " + command + "\n");
  return at == std::string::npos ? std::string() : manual.substr(at, manual.find("\n.SH ", at + 1) - at);
}

// The option as a word of its own: "--json" in "[--json]", not in "--jsonx".
bool NamesOption(const std::string& text, const std::string& option) {
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const size_t end = at + option.size();
    const bool startsWord = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-');
    const bool endsWord = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
    if (startsWord && endsWord) return true;
  }
  return false;
}

TEST(PackManual, EveryOptionIsInTheUsageTheSynopsisAndTheSection) {
  const std::string manual = Manual();
  for (const std::string& command : cli::CommandNames()) {
    SCOPED_TRACE(command);
    std::ostringstream help, err;
    ASSERT_EQ(cli::RunCli({command, "--help"}, help, err), 0);
    // The usage lines are written by hand; the option lines below them come from the table.
    const std::string usage = help.str().substr(0, help.str().find("\n\n"));
    ASSERT_TRUE(usage.starts_with("Usage: qorv-pack " + command)) << usage;
    const std::string synopsis = SynopsisOf(manual, command), section = SectionOf(manual, command);
    ASSERT_FALSE(synopsis.empty()) << "no synopsis line";
    ASSERT_FALSE(section.empty()) << "no section";
    for (const cli::OptionSpec& option : cli::FindCommand(command)->Options()) {
      EXPECT_TRUE(NamesOption(usage, option.name)) << option.name << " is not in the usage lines";
      EXPECT_FALSE(option.help.empty()) << option.name << " has no text for --help";
      EXPECT_TRUE(NamesOption(synopsis, option.name)) << option.name << " is not in the synopsis";
      EXPECT_TRUE(NamesOption(section, option.name)) << option.name << " is not in the section";
    }
  }
  EXPECT_TRUE(NamesOption(manual.substr(0, manual.find(".SH DESCRIPTION")), "--version"));
}

// Each option's line: the name and its value padded to the command's column
// (a longer one keeps two spaces), further lines indented to it.
TEST(PackManual, HelpListsEachOptionWithItsValueAndText) {
  std::ostringstream help, err;
  ASSERT_EQ(cli::RunCli({"verify", "--help"}, help, err), 0);
  EXPECT_NE(help.str().find("be valid for that public key, which covers every byte of the file.\n\n"
                            "  --identifier ID  fail unless the package's identifier is ID\n"
                            "  --pubkey FILE|KEY  the public key: a minisign .pub file, or its key line\n"
                            "  --signature FILE the signature (default: PACKAGE.minisig); needs --pubkey\n"
                            "  --json           print one JSON object: package, identifier, ok, files,\n"
                            "                   folders, error and signature ({key_id, trusted_comment,\n"
                            "                   valid}, or null without --pubkey; trusted_comment is null\n"
                            "                   unless the signature is valid)\n"
                            "  --jobs N         check N blocks at a time (default: one per online processor;\n"
                            "                   at most 8 per processor)\n\n"
                            "Exit status: 0 well formed"),
            std::string::npos)
      << help.str();
  std::ostringstream cache;
  ASSERT_EQ(cli::RunCli({"cache", "--help"}, cache, err), 0);
  EXPECT_TRUE(cache.str().ends_with("Options:\n  --stats   print the folder, the number of entries, their size, the cap\n"
                                    "            and what the cache did for the last build\n"
                                    "  --clear   remove every entry\n  --help    print this help\n"))
      << cache.str();
}

TEST(PackManual, TheCheckSeesAnOptionMissingFromOneCommand) {
  // build's synopsis lacking --jobs must not be excused by extract's lines.
  const std::string manual = ".B qorv-pack build\n.RB [ --force ]\n.br\n.B qorv-pack extract\n.RB [ --jobs ]\n.br\n";
  EXPECT_TRUE(NamesOption(SynopsisOf(manual, "build"), "--force"));
  EXPECT_FALSE(NamesOption(SynopsisOf(manual, "build"), "--jobs"));
  EXPECT_FALSE(NamesOption("[--jobsx]", "--jobs"));
}

}  // namespace
}  // namespace qorv::test
