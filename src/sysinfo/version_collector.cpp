/*
 * Reports the kernel name, the release split into major, minor and patch numbers, a distribution
 * name taken from os-release (falling back to the kernel name), and any proxy variables set in the
 * environment. Nothing at all is written when the source gives no kernel identity.
 */
#include "sysinfo/version_collector.h"

#include "platform/unicode.h"
#include "sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

// Reads decimal digits at text[pos], advancing pos; 0 when there are none.
unsigned ReadNumber(std::string_view text, size_t& pos) {
  unsigned value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + unsigned(text[pos] - '0');
    ++pos;
  }
  return value;
}

std::optional<std::string> OsReleaseValue(std::string_view content, std::string_view key) {
  std::optional<std::string> found;
  // A later assignment overrides an earlier one, as in a shell.
  ForEachShellAssignment(content, [&](std::string_view name, const std::string& value) {
    if (name == key) found = value;
  });
  return found;
}

std::optional<std::string> NonEmptyEnv(const SystemSource& source, const std::string& name) {
  auto value = source.GetEnv(name);
  if (!value) return std::nullopt;
  // A value made only of whitespace counts as unset, so the uppercase name is tried next.
  const std::string_view trimmed = TrimAsciiSpace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> ProxyVariable(const SystemSource& source, const std::string& lowerName) {
  // The lowercase name wins when both are set, for example http_proxy over HTTP_PROXY.
  if (auto value = NonEmptyEnv(source, lowerName)) return value;
  std::string upper = lowerName;
  // Uppercases ASCII letters only, by subtracting 32.
  for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return NonEmptyEnv(source, upper);
}

std::string PlatformName(const SystemSource& source, const KernelIdentity& kernel) {
  // /etc/os-release is the place; /usr/lib/os-release is where distributions
  // keep it when /etc has none.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    // The first readable file that yields a name wins; a file with neither PRETTY_NAME nor NAME
    // falls through to the next path.
    if (const auto content = source.ReadSmallFile(path)) {
      if (auto platform = PlatformFromOsRelease(*content)) return *platform;
    }
  }
  return kernel.sysname;
}

}  // namespace

// Reads stop at the first character that is neither a digit nor a separating dot:
// "6.8.0-45-generic" gives 6, 8 and 0, while "5.15" sets no patch here.
KernelVersion ParseKernelRelease(std::string_view release) {
  KernelVersion v;
  size_t pos = 0;
  v.major = ReadNumber(release, pos);
  if (pos < release.size() && release[pos] == '.') {
    ++pos;
    v.minor = ReadNumber(release, pos);
    if (pos < release.size() && release[pos] == '.') {
      ++pos;
      v.patch = ReadNumber(release, pos);
    }
  }
  return v;
}

std::optional<std::string> PlatformFromOsRelease(std::string_view content) {
  // PRETTY_NAME comes first. Otherwise NAME and VERSION are joined by a space, so NAME=Foo with
  // VERSION="2 (x)" gives "Foo 2 (x)". An empty or absent NAME gives nothing.
  if (auto pretty = OsReleaseValue(content, "PRETTY_NAME"); pretty && !pretty->empty()) return pretty;
  auto name = OsReleaseValue(content, "NAME");
  if (!name || name->empty()) return std::nullopt;
  if (auto version = OsReleaseValue(content, "VERSION"); version && !version->empty()) return *name + " " + *version;
  return name;
}

std::vector<std::pair<std::string, std::string>> ProxyEntries(const SystemSource& source) {
  std::vector<std::pair<std::string, std::string>> entries;
  // Produces IE_Proxy_http, IE_Proxy_https and IE_Proxy_ftp, each only when its variable is set.
  for (const char* scheme : {"http", "https", "ftp"}) {
    if (auto value = ProxyVariable(source, std::string(scheme) + "_proxy"))
      entries.emplace_back(std::string("IE_Proxy_") + scheme, *value);
  }
  if (auto value = ProxyVariable(source, "all_proxy")) entries.emplace_back("IE_Proxy", *value);
  return entries;
}

void CollectVersionInfo(const SystemSource& source, FactSink& sink) {
  const auto kernel = source.Kernel();
  if (!kernel) return;
  const KernelVersion version = ParseKernelRelease(kernel->release);
  sink.Set("OS_Family", kernel->sysname);
  sink.Set("OS_Platform", PlatformName(source, *kernel));
  // With release "6.8.0-45", OS_Version becomes "6.8" and OS_BuildNumber becomes "0".
  sink.Set("OS_Version", std::to_string(version.major) + "." + std::to_string(version.minor));
  // Linux has no service packs, so "OS_ServicePack" is never made.
  sink.Set("OS_BuildNumber", std::to_string(version.patch));
  // There is no browser registration and no data-access component to report,
  // so neither "IE_Version", "IE_UserAgent" nor "ADO_Version" is made.
  for (const auto& [name, value] : ProxyEntries(source)) sink.Set(name, value);
}

}  // namespace qorv::sysinfo
