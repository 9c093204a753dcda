// One real Update on this machine, checked against what the kernel says
// through other channels; and qorv-pack sysinfo end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/unicode.h"
#include "objects/sysinfo/sys_info.h"
#include "objects/sysinfo/system_source.h"

namespace qorv {
namespace {

// Bridges the UTF-16 interface of CSysInfo to UTF-8, so entries can be compared with plain string
// literals.
std::string Value(const ComPtr<CSysInfo>& info, const char* name) { return Utf16ToUtf8(info->GetValue(Utf8ToUtf16(name))); }

// Counts the processors of "0-3,6,8-9".
unsigned CountCpuList(const std::string& list) {
  unsigned count = 0;
  std::stringstream in(list);
  std::string range;
  while (std::getline(in, range, ',')) {
    const size_t dash = range.find('-');
    // A lone number counts one. A range counts both of its ends, and std::stoul on the whole range
    // stops at the dash, which gives its first number. For "0-3,6,8-9" the count is 4 + 1 + 2 = 7.
    count += dash == std::string::npos ? 1 : unsigned(std::stoul(range.substr(dash + 1)) - std::stoul(range) + 1);
  }
  return count;
}

// The host addresses of the kernel's local routing table, without loop-back.
std::set<std::string> KernelLocalAddresses() {
  std::set<std::string> addresses;
  std::ifstream in("/proc/net/fib_trie");
  std::string line, last;
  while (std::getline(in, line)) {
    // Each "|-- " line names a prefix or address, and it is remembered so that a following "/32
    // host LOCAL" line marks it as an address of this machine. The set collapses an address that
    // appears more than once.
    const size_t leaf = line.find("|-- ");
    if (leaf != std::string::npos) last = line.substr(leaf + 4);
    if (line.find("/32 host LOCAL") != std::string::npos && last != "127.0.0.1" && last != "0.0.0.0")
      addresses.insert(last);
  }
  return addresses;
}

TEST(SysInfoLive, AlwaysMadeEntriesArePresent) {
  const auto start = std::chrono::steady_clock::now();
  auto info = CSysInfo::Create();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("one Update took %.2f ms\n", std::chrono::duration<double, std::milli>(elapsed).count());
  // Update must not hold its lock for long.
  EXPECT_LT(elapsed, std::chrono::seconds(5));

  std::string first, value;
  ASSERT_TRUE(info->GetAt(0, first, value));
  EXPECT_EQ(first, "OS_Family");
  for (const char* name : {"OS_Family", "OS_Platform", "OS_Version", "OS_BuildNumber", "Module_0", "System_Domain",
                           "System_Name", "System_User", "Folder_Windows", "Folder_System", "TimeZone_Name",
                           "TimeZone", "XPThemeActive", "CPU_Number", "RAM"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(info->Exists(Utf8ToUtf16(name)));
  }
  EXPECT_EQ(Value(info, "OS_Family"), "Linux");
  EXPECT_EQ(Value(info, "XPThemeActive"), "0");
  EXPECT_FALSE(info->Exists(u"CPU_Serial")) << "no processor of this generation has a serial number";
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(info->Exists(u"CPU_Family"));
#endif
  char self[4096];
  // readlink writes no terminating NUL, so the path below is built from exactly its n bytes.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::set<std::string> modules;
  // Modules are numbered from 0 and read until the first missing number, and the test binary's own
  // path must be among them.
  for (int i = 0; info->Exists(Utf8ToUtf16("Module_" + std::to_string(i))); ++i)
    modules.insert(Value(info, ("Module_" + std::to_string(i)).c_str()));
  EXPECT_TRUE(modules.count(std::string(self, size_t(n)))) << "the test program itself is a module";
}

TEST(SysInfoLive, ProcessorCountAndMemoryAgreeWithTheSystem) {
  auto info = CSysInfo::Create();
  // The processors online in the system, as the system facts count them:
  // not nproc, which counts only those this process may run on (fewer under
  // taskset or a container's CPU set).
  EXPECT_EQ(Value(info, "CPU_Number"), std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)));
  std::ifstream online("/sys/devices/system/cpu/online");
  std::string list;
  // Where sysfs lists the online processors, their count must agree too; without that file this
  // check is skipped.
  if (std::getline(online, list)) {
    EXPECT_EQ(Value(info, "CPU_Number"), std::to_string(CountCpuList(list)));
  }

  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  ASSERT_TRUE(meminfo >> key >> kib);
  ASSERT_EQ(key, "MemTotal:");
  // MemTotal is in KiB. In bytes, 655360 is added and the sum is divided by 1 MiB, so the result
  // rounds up only when the part of a MiB is at least 0.375. For example, MemTotal 16384000 gives
  // 16000.625 MiB, so the value is "16000M".
  EXPECT_EQ(Value(info, "RAM"), std::to_string((kib * 1024 + 655360) / 1048576) + "M");
}

TEST(SysInfoLive, IpEntriesAreTheMachinesAddressesWithoutGaps) {
  auto info = CSysInfo::Create();
  std::vector<std::string> listed;
  for (int i = 0; info->Exists(Utf8ToUtf16("IP_" + std::to_string(i))); ++i)
    listed.push_back(Value(info, ("IP_" + std::to_string(i)).c_str()));
  // Numbering has no gaps: nothing after the first missing number.
  std::string name, value;
  // Every entry is visited by position until GetAt fails. An IP_ number at or past the count from
  // the gap-free walk above would be an entry that comes after a gap.
  for (int32_t i = 0; info->GetAt(i, name, value); ++i) {
    if (name.rfind("IP_", 0) == 0) {
      EXPECT_LT(std::stoul(name.substr(3)), listed.size()) << name;
    }
  }
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), KernelLocalAddresses());
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).count("127.0.0.1"), 0u);
}

TEST(SysInfoLive, TimeZoneFromTheProcessZone) {
  // TZ is saved and then restored before any check, so the zones set here do not reach later tests
  // in this process.
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  ::setenv("TZ", "IST-5:30", 1);
  const sysinfo::TimeZoneFacts india = sysinfo::SystemSource().TimeZone();
  ::setenv("TZ", "EST5EDT", 1);
  const sysinfo::TimeZoneFacts eastern = sysinfo::SystemSource().TimeZone();
  ::setenv("TZ", "IST-5:30", 1);
  auto info = CSysInfo::Create();
  if (saved) {
    ::setenv("TZ", restore.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  EXPECT_EQ(india.standardName, "IST");
  // A POSIX TZ offset counts hours west of UTC. IST-5:30 therefore lies five and a half hours east
  // and has a bias of -330 minutes, while EST5 gives 300.
  EXPECT_EQ(india.biasMinutes, -330);
  EXPECT_EQ(eastern.standardName, "EST");
  EXPECT_EQ(eastern.biasMinutes, 300);
  EXPECT_EQ(Value(info, "TimeZone_Name"), "IST");
  EXPECT_EQ(Value(info, "TimeZone"), "5");
}

struct CliRun {
  int status;
  std::string out, err;
};

// Runs the CLI in-process with the sysinfo subcommand put in front, and captures both output
// streams and the exit status.
CliRun RunSysinfo(std::vector<std::string> args) {
  args.insert(args.begin(), "sysinfo");
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(SysinfoCommand, PrintsEveryFactInOrderWithTheVersionLast) {
  const CliRun run = RunSysinfo({});
  EXPECT_EQ(run.status, cli::kExitOk);
  EXPECT_EQ(run.err, "");
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "OS_Family = Linux");
  EXPECT_EQ(lines.back(), "QORV_Version = 1.7");
  // The command adds QORV_Version to the facts. A fresh object given the same entry must then have
  // as many entries as there are lines, in the same order, with each line starting with its name
  // and " = ".
  auto info = CSysInfo::Create();
  info->SetValue(u"QORV_Version", u"1.7");
  EXPECT_EQ(lines.size(), size_t(info->Count()));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, value;
    ASSERT_TRUE(info->GetAt(int32_t(i), name, value));
    EXPECT_EQ(lines[i].substr(0, name.size() + 3), name + " = ") << lines[i];
  }
}

TEST(SysinfoCommand, JsonHasTheSameNamesInTheSameOrder) {
  const CliRun text = RunSysinfo({});
  const CliRun json = RunSysinfo({"--json"});
  EXPECT_EQ(json.status, cli::kExitOk);
  ASSERT_GE(json.out.size(), 4u);
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
  std::vector<std::string> textNames, jsonNames;
  for (const std::string& line : Lines(text.out)) textNames.push_back(line.substr(0, line.find(" = ")));
  for (const std::string& line : Lines(json.out)) {
    // Entry lines start with two spaces and a quote, and the name runs from the fourth character
    // up to the quote before ": ".
    if (line.rfind("  \"", 0) == 0) jsonNames.push_back(line.substr(3, line.find("\": ") - 3));
  }
  EXPECT_EQ(jsonNames, textNames);
  // The version is the last entry, so no comma follows it and the closing brace is on the next
  // line.
  EXPECT_NE(json.out.find("\n  \"QORV_Version\": \"1.7\"\n}"), std::string::npos);
}

// A value with a line break cannot print a fact line of its own: control
// characters and the backslash are escaped, as JSON escapes them.
TEST(SysinfoCommand, TextFormEscapesControlCharacters) {
  const char* saved = std::getenv("http_proxy");
  const std::string before = saved ? saved : "";
  ::setenv("http_proxy", "h1:3128\nFake_Fact = 1\t\\x\x7F", 1);
  const CliRun run = RunSysinfo({});
  if (saved) ::setenv("http_proxy", before.c_str(), 1); else ::unsetenv("http_proxy");
  EXPECT_EQ(run.status, cli::kExitOk);
  bool found = false;
  for (const std::string& line : Lines(run.out)) {
    EXPECT_NE(line.rfind("Fake_Fact", 0), 0u) << line;
    // In escaped form the line break is \n, the tab is \t, the backslash is doubled and DEL is
    // \x7F, all on the single IE_Proxy_http line.
    found = found || line == "IE_Proxy_http = h1:3128\\nFake_Fact = 1\\t\\\\x\\x7F";
  }
  EXPECT_TRUE(found) << run.out;
}

TEST(SysinfoCommand, HelpAndUsageErrors) {
  const CliRun help = RunSysinfo({"--help"});
  EXPECT_EQ(help.status, cli::kExitOk);
  // Help goes to standard output with success status. An unknown option gives the usage status,
  // leaves standard output empty and writes the error to standard error.
  EXPECT_EQ(help.out.rfind("Usage: qorv-pack sysinfo [--json]", 0), 0u);
  const CliRun bad = RunSysinfo({"--xml"});
  EXPECT_EQ(bad.status, cli::kExitUsage);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("unknown option '--xml'"), std::string::npos);
}

}  // namespace
}  // namespace qorv
