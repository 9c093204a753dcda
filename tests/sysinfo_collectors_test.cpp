// The collectors and the whole object over a fixture machine: system files
// below tests/data/sysinfo/root, and every system call answered by the fake.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/unicode.h"
#include "support/temp_dir.h"
#include "objects/sysinfo/disk_collector.h"
#include "objects/sysinfo/disk_serial.h"
#include "objects/sysinfo/display_collector.h"
#include "objects/sysinfo/module_collector.h"
#include "objects/sysinfo/network_collector.h"
#include "objects/sysinfo/processor_collector.h"
#include "objects/sysinfo/sys_info.h"
#include "objects/sysinfo/system_collector.h"
#include "objects/sysinfo/version_collector.h"
#include "objects/sysinfo/volume_collector.h"

namespace qorv::sysinfo {
namespace {

// Fixture folder below the QORV_TEST_DATA path; the fake's default root and every fixture file
// named in these tests lie under it.
const std::string kData = std::string(QORV_TEST_DATA) + "/sysinfo";

// Reads a fixture file as raw bytes into the vector type that the fake's identify and serial-page
// maps hold.
std::vector<uint8_t> FixtureBytes(const std::string& rel) {
  const std::string bytes = test::ReadFileBytes(kData + "/" + rel);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Every override answers from a public field, so a test changes one field to change what a
// collector sees. System files are read below the root passed to the base class, which is why
// tests that need other files build a TempDir root.
class FakeSource : public SystemSource {
 public:
  explicit FakeSource(std::string root = kData + "/root") : SystemSource(std::move(root)) {}

  // LANG gives the German language entries 1031 and "German (Germany)", and HOME gives
  // /home/anna/Desktop in SystemCollector.EntriesInOrder.
  std::map<std::string, std::string> env = {{"HOME", "/home/anna"}, {"LANG", "de_DE.UTF-8"}};
  // From this identity the release "6.1.76-amd64" yields OS_Version "6.1" and build "76", the node
  // name "build01" becomes System_Name, and "(none)" as the domain field counts as no NIS domain.
  std::optional<KernelIdentity> kernel = KernelIdentity{"Linux", "6.1.76-amd64", "build01", "(none)", "#1 SMP"};
  std::map<uint32_t, CpuidRegisters> cpuid;  // empty: no CPUID instruction
  std::vector<std::array<uint8_t, 4>> addresses = {{192, 168, 1, 20}, {127, 0, 0, 1}, {10, 0, 0, 5}};
  // A bias of -60 minutes (one hour east) gives the TimeZone entry "1".
  TimeZoneFacts zone{"CET", -60};
  // Keyed by device node such as "/dev/sda"; a node that is not in the map answers nullopt, like a
  // disk that does not reply.
  std::map<std::string, std::vector<uint8_t>> identify, unitSerialPages;
  std::map<std::string, uint64_t> blockDevices;
  std::map<std::string, FileSystemId> fileSystems;
  // Null by default, so the display collector takes its fallback and reports only XPThemeActive
  // "0".
  std::shared_ptr<const IScreenProvider> screen;

  std::optional<std::string> GetEnv(std::string_view name) const override { return Find(env, std::string(name)); }
  std::optional<KernelIdentity> Kernel() const override { return kernel; }
  std::optional<CpuidRegisters> Cpuid(uint32_t leaf) const override {
    // An empty map means the machine has no CPUID at all. Once any leaf is set, a leaf missing
    // from the map reads as all-zero registers rather than as absent.
    if (cpuid.empty()) return std::nullopt;
    return Find(cpuid, leaf).value_or(CpuidRegisters{});
  }
  unsigned OnlineProcessors() const override { return 6; }
  // 3 GiB, which comes out as RAM "3072M" when no meminfo file is found below the root.
  uint64_t PhysicalMemoryBytes() const override { return 3ull << 30; }
  std::optional<std::string> EffectiveUserName() const override { return "anna"; }
  // Differs from $HOME on purpose, so a test can tell whether the home folder came from the
  // environment or from the passwd entry.
  std::optional<std::string> EffectiveUserHome() const override { return "/home/anna-passwd"; }
  TimeZoneFacts TimeZone() const override { return zone; }
  std::vector<std::array<uint8_t, 4>> Ipv4Addresses() const override { return addresses; }
  std::optional<std::vector<uint8_t>> AtaIdentify(const std::string& node) const override { return Find(identify, node); }
  std::optional<std::vector<uint8_t>> ScsiSerialPage(const std::string& node) const override {
    return Find(unitSerialPages, node);
  }
  std::optional<uint64_t> BlockDeviceNumber(std::string_view path) const override {
    return Find(blockDevices, std::string(path));
  }
  std::optional<FileSystemId> ProbeFileSystem(const std::string& node) const override { return Find(fileSystems, node); }
  std::shared_ptr<const IScreenProvider> Screen() const override { return screen; }

 private:
  // Copies the mapped value out, or gives nullopt when the key is missing. GetEnv and
  // BlockDeviceNumber build a std::string first, because std::map with its default comparator
  // finds only by the exact key type.
  template <typename Map, typename Key>
  static std::optional<typename Map::mapped_type> Find(const Map& map, const Key& key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
};

using Facts = std::vector<std::pair<std::string, std::string>>;

// Keeps facts in the order they were first set. Setting a name again replaces its value in place,
// so each name appears once and keeps its first position.
class RecordingSink : public FactSink {
 public:
  void Set(std::string_view name, std::string_view value) override {
    for (auto& fact : facts) {
      if (fact.first == name) {
        fact.second = value;
        return;
      }
    }
    facts.emplace_back(name, value);
  }
  Facts facts;
};

// Runs one collector function into a fresh sink and returns the facts in the order it reported
// them.
template <typename Collector>
Facts Collect(const SystemSource& source, Collector collector) {
  RecordingSink sink;
  collector(source, sink);
  return sink.facts;
}

// Screen provider with fixed answers; nullopt for either answer stands for a provider that cannot
// tell.
class StaticScreen : public IScreenProvider {
 public:
  StaticScreen(std::optional<ScreenFacts> screen, std::optional<bool> theme) : m_screen(screen), m_theme(theme) {}
  std::optional<ScreenFacts> Screen() const override { return m_screen; }
  std::optional<bool> ThemeActive() const override { return m_theme; }

 private:
  std::optional<ScreenFacts> m_screen;
  std::optional<bool> m_theme;
};

TEST(VersionCollector, KernelAndOsRelease) {
  FakeSource source;
  // Platform comes from the fixture root's os-release, while version and build number come from
  // the kernel release "6.1.76-amd64".
  EXPECT_EQ(Collect(source, CollectVersionInfo), (Facts{
                                                     {"OS_Family", "Linux"},
                                                     {"OS_Platform", "Fixture Linux 24.04 \"Noble\" LTS"},
                                                     {"OS_Version", "6.1"},
                                                     {"OS_BuildNumber", "76"},
                                                 }));
}

TEST(VersionCollector, PlatformFallsBackToUsrLibThenKernelName) {
  // An empty root has no os-release file, so the platform falls back to the kernel name.
  test::TempDir root;
  FakeSource source(root.Path());
  auto platform = [&source] {
    const Facts facts = Collect(source, CollectVersionInfo);
    // Index 1 is OS_Platform, because OS_Family is always set first.
    return facts.at(1);
  };
  EXPECT_EQ(platform(), (std::pair<std::string, std::string>{"OS_Platform", "Linux"}));
  // Without PRETTY_NAME the platform is NAME and VERSION joined by a space.
  root.WriteFile("usr/lib/os-release", "NAME=\"Vendor OS\"\nVERSION=\"3\"\n");
  EXPECT_EQ(platform().second, "Vendor OS 3");
  // etc/os-release takes precedence over usr/lib/os-release, even when it has only PRETTY_NAME.
  root.WriteFile("etc/os-release", "PRETTY_NAME=\"Etc wins\"\n");
  EXPECT_EQ(platform().second, "Etc wins");
}

TEST(VersionCollector, NothingWithoutKernelIdentity) {
  FakeSource source;
  source.kernel.reset();
  source.env["http_proxy"] = "http://proxy:3128";
  // No kernel identity means no facts at all, not even the proxy entries that the environment
  // alone would give.
  EXPECT_TRUE(Collect(source, CollectVersionInfo).empty());
}

TEST(VersionCollector, ProxyEntriesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    Facts proxies;
  };
  // Each case replaces the whole environment; where both a scheme entry and the general one
  // appear, scheme entries come first, as in the ALL_PROXY plus https_proxy case.
  const Case cases[] = {
      {{}, {}},
      // Values are host:port, as the Windows setting has them: no scheme,
      // credentials or path.
      {{{"http_proxy", "http://h1:3128/"}, {"ftp_proxy", "h2:21"}},
       {{"IE_Proxy_http", "h1:3128"}, {"IE_Proxy_ftp", "h2:21"}}},
      {{{"https_proxy", "http://user:p%40ss@[2001:db8::1]:8443/path?q#f"}}, {{"IE_Proxy_https", "[2001:db8::1]:8443"}}},
      // Only scheme settings: no "IE_Proxy".
      {{{"HTTPS_PROXY", "h3:443"}}, {{"IE_Proxy_https", "h3:443"}}},
      // A SOCKS URL for all protocols is the socks setting.
      {{{"all_proxy", "socks5://h4:1080"}}, {{"IE_Proxy_socks", "h4:1080"}}},
      {{{"ALL_PROXY", "SOCKS4A://h7:1080"}}, {{"IE_Proxy_socks", "h7:1080"}}},
      {{{"all_proxy", "http://h8:8080"}}, {{"IE_Proxy", "h8:8080"}}},
      {{{"all_proxy", "socksproxy:1080"}}, {{"IE_Proxy", "socksproxy:1080"}}},
      {{{"ALL_PROXY", "h5:8080"}, {"https_proxy", "h6:443"}}, {{"IE_Proxy_https", "h6:443"}, {"IE_Proxy", "h5:8080"}}},
      // The lower-case variable wins; an empty one counts as unset.
      {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:1"}}, {{"IE_Proxy_http", "lower:1"}}},
      {{{"http_proxy", "  "}, {"HTTP_PROXY", "upper:1"}}, {{"IE_Proxy_http", "upper:1"}}},
      {{{"no_proxy", "localhost"}}, {}},
  };
  for (const Case& c : cases) {
    FakeSource source;
    source.env = c.env;
    Facts facts = Collect(source, CollectVersionInfo);
    // The first four facts are the OS entries, which are always present while the fake has a
    // kernel identity; removing them leaves only the proxy entries.
    facts.erase(facts.begin(), facts.begin() + 4);
    EXPECT_EQ(facts, c.proxies);
  }
}

// Distribution kernels are named by their upstream series; the patch level
// is in the version text (Debian) or in /proc/version_signature (Ubuntu).
TEST(VersionCollector, BuildNumberIsTheKernelsPatchLevel) {
  struct Case {
    const char* release;
    const char* version;
    const char* signature;  // nullptr: no such file
    const char* build;
  } const cases[] = {
      {"6.1.0-18-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", nullptr, "76"},
      {"6.1.0-18-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1+deb12u2 (2024-02-01)", nullptr, "76"},
      {"6.8.0-31-generic", "#31-Ubuntu SMP PREEMPT_DYNAMIC Sat Apr 20 00:40:06 UTC 2024",
       "Ubuntu 6.8.0-31.31-generic 6.8.1\n", "1"},
      {"6.9.7-arch1-1", "#1 SMP PREEMPT_DYNAMIC Fri, 28 Jun 2024 04:32:50 +0000", nullptr, "7"},
      // Another series in the text is not this kernel's.
      {"6.1.0-18-amd64", "#1 SMP Debian 5.10.1-1", nullptr, "0"},
      {"6.1.0-18-amd64", "#1 SMP", "Ubuntu 6.1.0-18.18-generic 6.2.3", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // A new root for each case, so a signature file written by one case cannot reach the next.
    test::TempDir root;
    if (c.signature) root.WriteFile("proc/version_signature", c.signature);
    FakeSource source(root.Path());
    source.kernel = KernelIdentity{"Linux", c.release, "host", "(none)", c.version};
    std::map<std::string, std::string> facts;
    // Collapsed into a map, because proxy entries from the fake's default environment may follow
    // and the build is found by name.
    for (const auto& [name, value] : Collect(source, CollectVersionInfo)) facts[name] = value;
    EXPECT_EQ(facts["OS_BuildNumber"], c.build);
  }
}

TEST(ModuleCollector, ImagesOfTheMapsFixture) {
  FakeSource source;
  // The names are kept whole, with spaces inside them and the "(deleted)" marker of an unlinked
  // file.
  EXPECT_EQ(Collect(source, CollectModules), (Facts{
                                                 {"Module_0", "/opt/qorv/bin/qorv-pack"},
                                                 {"Module_1", "/opt/My Plugins/libplug in.so"},
                                                 {"Module_2", "/usr/lib/x86_64-linux-gnu/libc.so.6"},
                                                 {"Module_3", "/tmp/old.so (deleted)"},
                                             }));
}

TEST(SystemCollector, EntriesInOrder) {
  FakeSource source;
  // An absolute XDG_CONFIG_HOME moves the start-menu folder to /cfg/menus.
  source.env["XDG_CONFIG_HOME"] = "/cfg";
  EXPECT_EQ(Collect(source, CollectSystemInfo), (Facts{
                                                     {"System_LanguageID", "1031"},
                                                     {"System_Language", "German (Germany)"},
                                                     {"System_Domain", "corp.example"},
                                                     {"System_Name", "build01"},
                                                     {"System_User", "anna"},
                                                     {"Folder_Windows", "/usr"},
                                                     {"Folder_System", "/usr/lib"},
                                                     {"Folder_Desktop", "/home/anna/Desktop"},
                                                     {"Folder_ProgramFiles", "/opt"},
                                                     {"Folder_ProgramFilesCommon", "/usr/share"},
                                                     {"Folder_Programs", "/home/anna/.local/share/applications"},
                                                     {"Folder_StartMenu", "/cfg/menus"},
                                                     {"Folder_MyDocuments", "/home/anna/Documents"},
                                                     {"TimeZone_Name", "CET"},
                                                     {"TimeZone", "1"},
                                                     {"IP_0", "10.0.0.5"},
                                                     {"IP_1", "192.168.1.20"},
                                                 }));
}

// Standard time is the smaller of the January and July offsets, with its
// name: tzdata gives Dublin's summer time as standard and a negative
// daylight saving time in winter.
TEST(SystemCollector, TimeZoneIsTheStandardTimeOfTheYear) {
  // bias is minutes west of UTC, so a zone east of UTC has a negative bias.
  struct Case {
    std::string tz;
    const char* name;
    int32_t bias;
    const char* hours;
  } const cases[] = {
      {":" + kData + "/zoneinfo/Europe_Dublin", "GMT", 0, "0"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "GMT", 0, "0"},  // the same rule as a POSIX text
      {":" + kData + "/zoneinfo/Europe_Berlin", "CET", -60, "1"},
      {":" + kData + "/zoneinfo/Australia_Sydney", "AEST", -600, "10"},
      {":" + kData + "/zoneinfo/America_New_York", "EST", 300, "-5"},
      {":" + kData + "/zoneinfo/Asia_Kolkata", "IST", -330, "5"},
      {"UTC0", "UTC", 0, "0"},
  };
  // Copied into a string before any setenv, because the pointer from getenv may not stay valid
  // after the environment changes; the process's TZ is restored at the end so later tests see the
  // original zone.
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz.c_str(), 1);
    // A real SystemSource, since the fake's TimeZone returns a fixed value and only the real one
    // reads TZ.
    const TimeZoneFacts zone = SystemSource().TimeZone();
    EXPECT_EQ(zone.standardName, c.name);
    EXPECT_EQ(zone.biasMinutes, c.bias);
    EXPECT_EQ(TimeZoneHoursText(zone.biasMinutes), c.hours);
  }
  // tzset is called again so the C library drops the last test zone and rereads the restored TZ.
  if (saved) ::setenv("TZ", before.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(SystemCollector, DomainSources) {
  // The domain is taken from the first source that has one: the NIS domain unless it is "(none)"
  // or empty, then the part of the node name after its first dot, then the resolver file below the
  // root.
  struct Case {
    const char* nis;
    const char* host;
    bool resolvConf;
    const char* domain;
  };
  const Case cases[] = {
      {"nis.example", "build01.dns.example", true, "nis.example"},
      {"(none)", "build01.dns.example", true, "dns.example"},
      {"(none)", "build01", true, "corp.example"},
      {"", "build01.", true, "corp.example"},
      {"(none)", "build01", false, ""},
  };
  // An empty root holds no resolver file, so the last case has no source left and gets an empty
  // domain.
  test::TempDir empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    FakeSource source(c.resolvConf ? kData + "/root" : empty.Path());
    source.kernel = KernelIdentity{"Linux", "6.1.0", c.host, c.nis, "#1 SMP"};
    EXPECT_EQ(DomainName(source, &*source.kernel), c.domain);
  }
}

TEST(SystemCollector, FoldersFollowUserDirsAndHome) {
  test::TempDir root;
  // The file lies below the root at the $HOME path, which shows that user-dirs.dirs is read
  // through the source's root.
  root.WriteFile("home/anna/.config/user-dirs.dirs",
                 "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  FakeSource source(root.Path());
  // The relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config, while the absolute
  // XDG_DATA_HOME is used.
  source.env = {{"HOME", "/home/anna"}, {"XDG_DATA_HOME", "/data/anna"}, {"XDG_CONFIG_HOME", "relative"}};
  std::map<std::string, std::string> folders;
  for (const auto& [name, value] : Collect(source, CollectSystemInfo)) folders[name] = value;
  EXPECT_EQ(folders["Folder_Desktop"], "/home/anna/Schreibtisch");
  EXPECT_EQ(folders["Folder_MyDocuments"], "/home/anna/Dokumente");
  EXPECT_EQ(folders["Folder_Programs"], "/data/anna/applications");
  EXPECT_EQ(folders["Folder_StartMenu"], "/home/anna/.config/menus");
  // No favourites folder is ever reported.
  EXPECT_EQ(folders.count("Folder_Favorites"), 0u);
  // Without $HOME the passwd entry gives the home folder.
  source.env.clear();
  folders.clear();
  for (const auto& [name, value] : Collect(source, CollectSystemInfo)) folders[name] = value;
  // The user-dirs file sits under /home/anna, not the passwd home, so the default Desktop name is
  // used.
  EXPECT_EQ(folders["Folder_Desktop"], "/home/anna-passwd/Desktop");
  // No locale: no language entries.
  EXPECT_EQ(folders.count("System_LanguageID"), 0u);
  EXPECT_EQ(folders.count("System_Language"), 0u);
}

TEST(DisplayCollector, ProviderOrFallback) {
  FakeSource source;
  // With no provider only XPThemeActive is reported, as "0".
  EXPECT_EQ(Collect(source, CollectDisplayInfo), (Facts{{"XPThemeActive", "0"}}));
  source.screen = std::make_shared<StaticScreen>(ScreenFacts{1920, 1080, 24}, true);
  EXPECT_EQ(Collect(source, CollectDisplayInfo), (Facts{
                                                     {"Screen_Width", "1920"},
                                                     {"Screen_Height", "1080"},
                                                     {"Screen_Color", "32 bit"},  // depth 24, 32 bits a pixel
                                                     {"XPThemeActive", "1"},
                                                 }));
  // A provider that knows neither screen nor theme gives the same result as having no provider.
  source.screen = std::make_shared<StaticScreen>(std::nullopt, std::nullopt);
  EXPECT_EQ(Collect(source, CollectDisplayInfo), (Facts{{"XPThemeActive", "0"}}));
}

TEST(DisplayCollector, ColourIsBitsPerPixelNotDepth) {
  // Depths from 17 to 32 report 32 bits and 15 reports 16, 48 is kept, and zero or negative depths
  // give 0.
  const std::pair<int, int> cases[] = {{24, 32}, {32, 32}, {30, 32}, {16, 16}, {15, 16}, {8, 8}, {4, 4},
                                       {1, 1},   {0, 0},   {-1, 0},  {48, 48}};
  for (const auto& [depth, bits] : cases) EXPECT_EQ(BitsPerPixel(depth), bits) << depth;
}

TEST(DisplayCollector, RegisteredProviderIsTheDefault) {
  SystemSource real;
  // Before anything is registered, a real source has no screen provider.
  EXPECT_EQ(real.Screen(), nullptr);
  auto provider = std::make_shared<StaticScreen>(ScreenFacts{800, 600, 16}, false);
  // The registered provider is process-wide and becomes what every real source returns, so the
  // test registers nullptr at the end to leave none for later tests.
  RegisterScreenProvider(provider);
  EXPECT_EQ(real.Screen(), provider);
  // Index 2 is Screen_Color, after width and height.
  EXPECT_EQ(Collect(real, CollectDisplayInfo).at(2), (std::pair<std::string, std::string>{"Screen_Color", "16 bit"}));
  RegisterScreenProvider(nullptr);
  EXPECT_EQ(real.Screen(), nullptr);
}

// CPUID leaves of a processor: vendor, brand, and leaf 1 EDX as given.
std::map<uint32_t, CpuidRegisters> Leaves(uint32_t leaf1Edx, uint32_t maxLeaf = 3) {
  // Packs four characters into a register with the first one in the lowest byte: chunk 0 of
  // "GenuineIntel" is "Genu", with 'G' in the low byte.
  auto text = [](const char* s, int i) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(s[i * 4 + k]);
    return v;
  };
  const char vendor[] = "GenuineIntel";
  // Leading spaces and NUL padding fill the 48 brand bytes; the expected CPU_Name has no leading
  // spaces, so the collector trims them.
  const char brand[49] = "  Intel(R) Pentium(R) III CPU 1133MHz\0\0\0\0\0\0\0\0\0\0";
  std::map<uint32_t, CpuidRegisters> leaves;
  // Vendor chunks go in the order 0, 2, 1, because the vendor text is read from the second, fourth
  // and third registers in that order.
  leaves[0] = {maxLeaf, text(vendor, 0), text(vendor, 2), text(vendor, 1)};
  // The first register of leaf 1 is the first part of the serial text, as in
  // "000006B1-12345678-9ABCDEF0".
  leaves[1] = {0x000006B1, 0, 0, leaf1Edx};
  // The serial takes leaf 3's fourth register and then its third, which is why 0x12345678 comes
  // before 0x9ABCDEF0 in the expected text.
  leaves[3] = {0, 0, 0x9ABCDEF0, 0x12345678};
  // Announces extended leaves up to 0x80000004, so the three brand leaves that follow can be read.
  leaves[0x80000000u] = {0x80000004u, 0, 0, 0};
  // Each brand leaf carries 16 brand bytes, four in each register.
  for (uint32_t l = 0; l < 3; ++l)
    leaves[0x80000002u + l] = {text(brand, l * 4), text(brand, l * 4 + 1), text(brand, l * 4 + 2), text(brand, l * 4 + 3)};
  return leaves;
}

TEST(ProcessorCollector, SerialOnlyWithTheSerialNumberFeature) {
  constexpr uint32_t kPse36 = 1u << 17;
  constexpr uint32_t kPsn = 1u << 18;
  struct Case {
    uint32_t edx;
    uint32_t maxLeaf;
    std::optional<std::string> serial;
  };
  // Leaf 3 stays in the map in every case, and the fake returns zeros for missing leaves anyway,
  // so only the feature bit and the reported highest leaf decide whether there is a serial.
  const Case cases[] = {
      {kPse36, 3, std::nullopt},  // PSE-36 is not the serial-number feature
      {0, 3, std::nullopt},
      {kPsn, 3, "000006B1-12345678-9ABCDEF0"},
      {kPsn | kPse36, 3, "000006B1-12345678-9ABCDEF0"},
      {kPsn, 2, std::nullopt},  // leaf 3 does not exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edx);
    FakeSource source;
    source.cpuid = Leaves(c.edx, c.maxLeaf);
    std::map<std::string, std::string> facts;
    for (const auto& [name, value] : Collect(source, CollectProcessorInfo)) facts[name] = value;
    EXPECT_EQ(facts["CPU_Family"], "GenuineIntel");
    EXPECT_EQ(facts["CPU_Name"], "Intel(R) Pentium(R) III CPU 1133MHz");
    // Turns the presence of CPU_Serial into an optional, so a case expecting no serial fails if
    // any serial is reported, even an empty one.
    EXPECT_EQ(facts.count("CPU_Serial") ? std::optional<std::string>(facts["CPU_Serial"]) : std::nullopt, c.serial);
  }
}

TEST(ProcessorCollector, WithoutCpuidUsesCpuinfoAndAlwaysCountsAndRam) {
  test::TempDir root;
  // Without CPUID, vendor and model come from this file; the processor count and RAM are reported
  // whichever source names the processor.
  root.WriteFile("proc/cpuinfo", "processor : 0\nvendor_id : ExampleVendor\nmodel name : Example Core 9\n");
  FakeSource source(root.Path());
  // No /proc/meminfo in this root: the system's page count gives the memory.
  EXPECT_EQ(Collect(source, CollectProcessorInfo), (Facts{
                                                       {"CPU_Family", "ExampleVendor"},
                                                       {"CPU_Name", "Example Core 9"},
                                                       {"CPU_Number", "6"},
                                                       {"RAM", "3072M"},
                                                   }));
  // The default root does have a meminfo file, and its total is used in place of the page count.
  FakeSource withMeminfo;
  const Facts facts = Collect(withMeminfo, CollectProcessorInfo);
  // RAM is the last entry.
  EXPECT_EQ(facts.back(), (std::pair<std::string, std::string>{"RAM", "7852M"}));
}

// Ethernet of 10 Mbit/s or more, by index. A card of unknown speed (virtio
// says -1; an unplugged card's file cannot be read) counts when it is a
// device: ens3 and enp0s31f6 have a device link, virt0 and nospeed0 none.
TEST(NetworkCollector, EthernetOfTenMegabitsOrMoreByIndex) {
  FakeSource source;
  EXPECT_EQ(Collect(source, CollectNetworkAdapters), (Facts{
                                                         {"NIC_0", "3C:7C:3F:AA:BB:01"},
                                                         {"NIC_1", "3C:7C:3F:AA:BB:0C"},
                                                         {"NIC_2", "52:54:00:12:34:56"},
                                                         {"NIC_3", "A4:BB:6D:01:02:03"},
                                                     }));
}

TEST(DiskCollector, SerialsOfTheFixtureDisks) {
  FakeSource source;
  // The expected order places sdaa after vda, so disks are not listed in plain alphabetical order.
  EXPECT_EQ(PhysicalDisks(source),
            (std::vector<std::string>{"sda", "sdb", "sdc", "vda", "sdaa", "mmcblk0", "nvme0n1"}));
  // IDE numbering counts only disks that produced a serial: sdb's blank and sdaa's short IDENTIFY
  // replies give none, so sdc's serial becomes IDE_1.
  source.identify["/dev/sda"] = FixtureBytes("identify/serial_padded.bin");
  source.identify["/dev/sdb"] = FixtureBytes("identify/serial_blank.bin");
  source.identify["/dev/sdc"] = FixtureBytes("identify/serial_control_bytes.bin");
  source.identify["/dev/sdaa"] = FixtureBytes("identify/short.bin");
  // sda's page comes from sysfs; the others are asked for theirs.
  source.unitSerialPages["/dev/sda"] = FixtureBytes("vpd/control_bytes.bin");
  source.unitSerialPages["/dev/sdb"] = FixtureBytes("vpd/length_40.bin");
  source.unitSerialPages["/dev/sdc"] = FixtureBytes("vpd/wrong_page.bin");
  source.unitSerialPages["/dev/sdaa"] = FixtureBytes("vpd/serial_short.bin");
  // sr0 is given a valid page, yet no entry below comes from it, because it is not in the list of
  // physical disks.
  source.unitSerialPages["/dev/sr0"] = FixtureBytes("vpd/serial_short.bin");
  EXPECT_EQ(Collect(source, CollectDiskSerials), (Facts{
                                                     {"IDE_0", "WD-WCC4E1234567"},
                                                     {"IDE_1", "AB CD EF"},
                                                     {"SCSI_0", "S3Z9NB0K1234"},
                                                     {"SCSI_1", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
                                                     {"SCSI_2", "virtio-disk-serial-0123456789A"},
                                                     {"SCSI_3", "Z1X2C3V4"},
                                                     {"SCSI_4", "0x1234abcd"},
                                                     {"SCSI_5", "S4EWNX0R123456"},
                                                 }));
}

// Disks that speak no SCSI give their serial to sysfs as text: NVMe and MMC
// in device/serial, virtio-blk in serial. The length limit and the cleaning
// rules are those of the unit serial number.
TEST(DiskCollector, SerialsFromSysfsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"S4EWNX0R123456      \n", "S4EWNX0R123456"},
      {"  0x1234abcd\n", "0x1234abcd"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {"AB\x01" "CD\xC3\xA9\n", "AB CD"},
      {" \t\n", ""},
  };
  for (const auto& [text, serial] : cases) EXPECT_EQ(SerialFromText(text), serial) << text;
}

TEST(DiskCollector, DisksThatDoNotAnswerAreSkipped) {
  FakeSource source;
  test::TempDir root;
  FakeSource empty(root.Path());
  // A root without block devices gives no disk entries at all, not even empty ones.
  EXPECT_TRUE(Collect(empty, CollectDiskSerials).empty());
  // Only sda has a cached page, and three disks have sysfs serials; nothing
  // else answers.
  EXPECT_EQ(Collect(source, CollectDiskSerials), (Facts{{"SCSI_0", "S3Z9NB0K1234"},
                                                        {"SCSI_1", "virtio-disk-serial-0123456789A"},
                                                        {"SCSI_2", "0x1234abcd"},
                                                        {"SCSI_3", "S4EWNX0R123456"}}));
}

TEST(DiskCollector, AtMostFortyDisks) {
  test::TempDir root;
  // 45 disk folders, vd1000 to vd1044, each with a device subfolder.
  for (int i = 0; i < 45; ++i) root.MakeDir("sys/block/vd" + std::to_string(1000 + i) + "/device");
  FakeSource source(root.Path());
  const auto disks = PhysicalDisks(source);
  // Only the first 40 are kept, taken in name order, so the list runs from vd1000 to vd1039.
  ASSERT_EQ(disks.size(), kMaxDisks);
  EXPECT_EQ(disks.front(), "vd1000");
  EXPECT_EQ(disks.back(), "vd1039");
}

TEST(VolumeCollector, FixedBlockDevicesInMountOrder) {
  FakeSource source;
  // The dm device and the by-uuid link share device number 254:0, which lets the volume without a
  // probe result take its serial from the link's name.
  source.blockDevices = {
      {"/dev/sda2", makedev(8, 2)},   {"/dev/sda1", makedev(8, 1)},   {"/dev/sr0", makedev(11, 0)},
      {"/dev/loop0", makedev(7, 0)},  {"/dev/sdb1", makedev(8, 17)},  {"/dev/mapper/vg-home", makedev(254, 0)},
      {"/dev/sdc1", makedev(8, 33)},  {"/dev/sdd1", makedev(8, 49)},
      {"/dev/disk/by-uuid/9f3b2c1a-0d4e-4f5a-8b6c-7d8e9f0a1b2c", makedev(254, 0)},
  };
  source.fileSystems = {
      {"/dev/sda2", {"ext4", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}},
      {"/dev/sda1", {"vfat", "6A3F-09BC"}},
      {"/dev/sr0", {"iso9660", "2024-01-01-00-00-00-00"}},
      {"/dev/loop0", {"squashfs", ""}},
      {"/dev/sdb1", {"ntfs", "01D2A3B4C5D6E7F8"}},
      {"/dev/sdc1", {"vfat", "1111-2222"}},
  };
  // No iso9660 or squashfs serial appears, so the optical and loop devices give no entry. ext4
  // gives the first eight hex digits of its UUID and NTFS the last eight of its serial.
  EXPECT_EQ(Collect(source, CollectVolumeSerials), (Facts{
                                                       {"Volume_0", "1B4E-28BA"},
                                                       {"Volume_1", "6A3F-09BC"},
                                                       {"Volume_2", "C5D6-E7F8"},
                                                       {"Volume_3", "9F3B-2C1A"},  // from the by-uuid link
                                                       {"Volume_4", "0000-0000"},  // nothing readable
                                                   }));
}

// The whole object over the fixture machine.
std::shared_ptr<FakeSource> FixtureMachine() {
  // Shared, because CSysInfo::Create takes a shared pointer to the source.
  auto source = std::make_shared<FakeSource>();
  // en_GB maps to language 2057, and https_proxy adds the single IE_Proxy_https entry.
  source->env = {{"HOME", "/home/anna"}, {"LANG", "en_GB.UTF-8"}, {"https_proxy", "h:443"}};
  // The PSE-36 bit alone does not announce a serial number, so no CPU_Serial is reported.
  source->cpuid = Leaves(1u << 17);
  // Only sda answers IDENTIFY, so there is a single IDE entry.
  source->identify["/dev/sda"] = FixtureBytes("identify/serial_padded.bin");
  source->blockDevices = {{"/dev/sda2", makedev(8, 2)}};
  source->fileSystems = {{"/dev/sda2", {"ext4", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}}};
  return source;
}

std::vector<std::string> Names(const ComPtr<CSysInfo>& info) {
  std::vector<std::string> names;
  std::string name, value;
  // GetAt returns false once the index passes the last entry, which ends the loop.
  for (int32_t i = 0; info->GetAt(i, name, value); ++i) names.push_back(name);
  return names;
}

TEST(SysInfoObject, CollectorsInOrderThenAddedPairs) {
  auto info = CSysInfo::Create(FixtureMachine());
  info->SetValue(u"QORV_Version", u"1.7");
  // Collectors run in this order: version, modules, system, display, processor, network, disks,
  // volumes; pairs added by SetValue follow them.
  const std::vector<std::string> expected = {
      "OS_Family", "OS_Platform", "OS_Version", "OS_BuildNumber", "IE_Proxy_https",
      "Module_0", "Module_1", "Module_2", "Module_3",
      "System_LanguageID", "System_Language", "System_Domain", "System_Name", "System_User",
      "Folder_Windows", "Folder_System", "Folder_Desktop", "Folder_ProgramFiles", "Folder_ProgramFilesCommon",
      "Folder_Programs", "Folder_StartMenu", "Folder_MyDocuments", "TimeZone_Name", "TimeZone", "IP_0", "IP_1",
      "XPThemeActive", "CPU_Family", "CPU_Name", "CPU_Number", "RAM", "NIC_0", "NIC_1", "NIC_2", "NIC_3",
      "IDE_0", "SCSI_0", "SCSI_1", "SCSI_2", "SCSI_3", "Volume_0", "QORV_Version",
  };
  EXPECT_EQ(Names(info), expected);
  // Update collects again without reordering the entries or dropping the added pair.
  info->Update();
  EXPECT_EQ(Names(info), expected);
  // Lookup by name ignores case.
  EXPECT_EQ(info->GetValue(u"qorv_version"), u"1.7");
  EXPECT_EQ(info->GetValue(u"System_LanguageID"), u"2057");
  EXPECT_EQ(info->GetValue(u"Volume_0"), u"1B4E-28BA");
  // A name with no entry reads as an empty string.
  EXPECT_EQ(info->GetValue(u"CPU_Serial"), u"");
}

TEST(SysInfoObject, SetValueWinsOverTheCollectedValueAcrossUpdates) {
  auto info = CSysInfo::Create(FixtureMachine());
  // Add refuses a name that already exists and leaves the collected value unchanged.
  EXPECT_EQ(info->Add(u"OS_Platform", u"mine"), CTL_E_KEYALREADYEXISTS);
  EXPECT_EQ(info->GetValue(u"OS_Platform"), u"Fixture Linux 24.04 \"Noble\" LTS");
  // SetValue matches the name regardless of case and overrides the collected value, and the
  // override survives each later Update.
  info->SetValue(u"os_platform", u"Set by start-up");
  EXPECT_EQ(info->Add(u"Script_Fact", u"42"), S_OK);
  // Update must neither add nor drop entries, so the count taken here must hold in both rounds.
  const int32_t count = info->Count();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(info->Update(), S_OK);
    EXPECT_EQ(info->Count(), count);
    // The value is set in place: the entry keeps its place and stored name.
    std::string name, value;
    ASSERT_TRUE(info->GetAt(1, name, value));
    EXPECT_EQ(name, "OS_Platform");
    EXPECT_EQ(value, "Set by start-up");
    ASSERT_TRUE(info->GetAt(count - 1, name, value));
    EXPECT_EQ(name, "Script_Fact");
    EXPECT_EQ(value, "42");
  }
  std::string name, value;
  // Both an index equal to the count and a negative index are outside the list.
  EXPECT_FALSE(info->GetAt(count, name, value));
  EXPECT_FALSE(info->GetAt(-1, name, value));
}

TEST(SysInfoObject, GetAtGivesUtf8) {
  auto info = CSysInfo::Create(FixtureMachine());
  // SetValue takes UTF-16, and GetAt hands back UTF-8: "ü" becomes the bytes C3 BC.
  info->SetValue(u"Gr\u00FC\u00DFe", u"\u65E5\u672C");
  std::string name, value;
  ASSERT_TRUE(info->GetAt(info->Count() - 1, name, value));
  EXPECT_EQ(name, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(value, "\xE6\x97\xA5\xE6\x9C\xAC");
}

}  // namespace
}  // namespace qorv::sysinfo
