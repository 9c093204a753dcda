/*
 * Turns the kernel identity, the os-release text and the proxy variables of the environment into
 * OS_* and IE_Proxy* facts. CollectVersionInfo drives it: it takes the kernel from the
 * SystemSource and derives the version from the release string. It asks KernelPatchLevel for a
 * build number that prefers a same-series upstream version found elsewhere, then reads the
 * platform name from os-release and adds ProxyEntries. Nothing reaches the sink when the kernel
 * identity is unavailable.
 */
#include "objects/sysinfo/version_collector.h"

#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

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

// Gives the last value assigned to key; an empty value still counts, so callers test for emptiness
// themselves.
std::optional<std::string> OsReleaseValue(std::string_view content, std::string_view key) {
  std::optional<std::string> found;
  // A later assignment overrides an earlier one, as in a shell.
  ForEachShellAssignment(content, [&](std::string_view name, const std::string& value) {
    if (name == key) found = value;
  });
  return found;
}

// Gives nothing both for an unset variable and for one holding only blanks; a set value comes back
// trimmed, so " h:80 " gives "h:80".
std::optional<std::string> NonEmptyEnv(const SystemSource& source, const std::string& name) {
  auto value = source.GetEnv(name);
  if (!value) return std::nullopt;
  const std::string_view trimmed = TrimAsciiSpace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> ProxyVariable(const SystemSource& source, const std::string& lowerName) {
  if (auto value = NonEmptyEnv(source, lowerName)) return value;
  std::string upper = lowerName;
  // ASCII-only upper-casing turns https_proxy into HTTPS_PROXY; it runs only when the lower-case
  // name gave nothing.
  for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return NonEmptyEnv(source, upper);
}

std::string PlatformName(const SystemSource& source, const KernelIdentity& kernel) {
  // /etc/os-release is the place; /usr/lib/os-release is where distributions
  // keep it when /etc has none.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (const auto content = source.ReadSmallFile(path)) {
      if (auto platform = PlatformFromOsRelease(*content)) return *platform;
    }
  }
  return kernel.sysname;
}

}  // namespace

KernelVersion ParseKernelRelease(std::string_view release) {
  KernelVersion v;
  size_t pos = 0;
  v.major = ReadNumber(release, pos);
  // Each later part is read only after a dot, so "6" gives 6.0.0 and "6.1-rc2" gives 6.1.0;
  // trailing text like "-amd64" is ignored.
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

namespace {

// "6.1.76-1" gives 6, 1, 76; nothing unless the text starts with three
// dotted numbers.
std::optional<KernelVersion> ParseFullVersion(std::string_view text) {
  const auto digitAt = [&text](size_t pos) { return pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; };
  KernelVersion v;
  size_t pos = 0;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    // Every part after the first needs a leading dot, so "6.1" fails at the third part, while
    // "6.1.76-1" passes and ignores "-1".
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    // A part without any digit rejects the whole text, whereas ParseKernelRelease would read it as
    // 0.
    if (!digitAt(pos)) return std::nullopt;
    *parts[i] = ReadNumber(text, pos);
  }
  return v;
}

std::optional<unsigned> PatchOfSeries(std::string_view text, const KernelVersion& series) {
  // Fields are tried in order and the first full version of the same major and minor wins; a field
  // like "#1" fails at its first character.
  for (const std::string_view field : SplitFields(text)) {
    const auto v = ParseFullVersion(field);
    if (v && v->major == series.major && v->minor == series.minor) return v->patch;
  }
  return std::nullopt;
}

}  // namespace

unsigned KernelPatchLevel(const SystemSource& source, const KernelIdentity& kernel) {
  const KernelVersion release = ParseKernelRelease(kernel.release);
  // At most 512 bytes are read; when the file is missing the search goes on in the version text.
  if (const auto signature = source.ReadSmallFile("/proc/version_signature", 512)) {
    // "Ubuntu 6.8.0-31.31-generic 6.8.1": the last field is upstream's.
    const auto fields = SplitFields(*signature);
    if (!fields.empty()) {
      // Only the last field is tried: for a 6.8 release, "6.8.1" gives 1.
      if (const auto patch = PatchOfSeries(fields.back(), release)) return *patch;
    }
  }
  if (const auto patch = PatchOfSeries(kernel.version, release)) return *patch;
  // When neither source names a version of the same series, the release's own patch is used, for
  // example 0 for "6.1.0-18-amd64".
  return release.patch;
}

std::optional<std::string> PlatformFromOsRelease(std::string_view content) {
  // An empty PRETTY_NAME counts as absent, so NAME is tried next.
  if (auto pretty = OsReleaseValue(content, "PRETTY_NAME"); pretty && !pretty->empty()) return pretty;
  auto name = OsReleaseValue(content, "NAME");
  if (!name || name->empty()) return std::nullopt;
  // NAME "Foo" with VERSION "2" gives "Foo 2"; an empty VERSION leaves NAME alone.
  if (auto version = OsReleaseValue(content, "VERSION"); version && !version->empty()) return *name + " " + *version;
  return name;
}

std::string ProxyHostPort(std::string_view value) {
  if (const size_t scheme = value.find("://"); scheme != std::string_view::npos) value.remove_prefix(scheme + 3);
  // Cuts at the first '/', '?' or '#'; when none is there find_first_of gives npos and substr
  // keeps the rest whole.
  value = value.substr(0, value.find_first_of("/?#"));
  // The last '@' is taken, so "u:p@ss@h1:3128" still gives "h1:3128".
  if (const size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  return std::string(value);
}

std::vector<std::pair<std::string, std::string>> ProxyEntries(const SystemSource& source) {
  std::vector<std::pair<std::string, std::string>> entries;
  // Each scheme tries, for example, http_proxy and then HTTP_PROXY; a variable that is unset or
  // blank makes no entry.
  for (const char* scheme : {"http", "https", "ftp"}) {
    if (auto value = ProxyVariable(source, std::string(scheme) + "_proxy"))
      entries.emplace_back(std::string("IE_Proxy_") + scheme, ProxyHostPort(*value));
  }
  if (auto value = ProxyVariable(source, "all_proxy")) {
    // socks://, socks4://, socks4a://, socks5://, socks5h://
    const bool socks = StartsWithNoCaseAscii(*value, "socks") && value->find("://") != std::string::npos;
    entries.emplace_back(socks ? "IE_Proxy_socks" : "IE_Proxy", ProxyHostPort(*value));
  }
  return entries;
}

void CollectVersionInfo(const SystemSource& source, FactSink& sink) {
  const auto kernel = source.Kernel();
  // Without a kernel identity no fact is set at all, not even the proxy entries.
  if (!kernel) return;
  const KernelVersion version = ParseKernelRelease(kernel->release);
  sink.Set("OS_Family", kernel->sysname);
  sink.Set("OS_Platform", PlatformName(source, *kernel));
  // Only major and minor are set here: release "6.1.0-18-amd64" gives "6.1".
  sink.Set("OS_Version", std::to_string(version.major) + "." + std::to_string(version.minor));
  // Linux has no service packs, so "OS_ServicePack" is never made.
  sink.Set("OS_BuildNumber", std::to_string(KernelPatchLevel(source, *kernel)));
  // There is no browser registration and no data-access component to report,
  // so neither "IE_Version", "IE_UserAgent" nor "ADO_Version" is made.
  for (const auto& [name, value] : ProxyEntries(source)) sink.Set(name, value);
}

}  // namespace qorv::sysinfo
