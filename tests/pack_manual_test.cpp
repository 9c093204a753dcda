// The manual page of qorv-pack keeps up with the --help texts: every option
// a command's help names is in it, and every command has its section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>

#include "cli/command.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

std::set<std::string> OptionsNamed(const std::string& help) {
  std::set<std::string> options;
  const std::regex option(R"((^|[\s\[|(])(--?[a-z][a-z-]*))");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) options.insert((*it)[2]);
  return options;
}

TEST(PackManual, NamesEveryOptionOfEveryHelp) {
  std::string manual = ReadFileBytes(std::string(QORV_SOURCE_DIR) + "/src/cli/qorv-pack.1");
  // roff writes a dash as "\-".
  for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.erase(at, 1);
  for (const std::string& command : cli::CommandNames()) {
    SCOPED_TRACE(command);
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunCli({command, "--help"}, out, err), 0);
    std::string section = command;
    std::transform(section.begin(), section.end(), section.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    EXPECT_NE(manual.find(".SH " + section + "\n"), std::string::npos);
    const std::set<std::string> options = OptionsNamed(out.str());
    EXPECT_FALSE(options.empty());
    for (const std::string& option : options) {
      if (option == "--help" || option == "--option") continue;
      EXPECT_NE(manual.find(option), std::string::npos) << option;
    }
  }
  EXPECT_NE(manual.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace qorv::test
