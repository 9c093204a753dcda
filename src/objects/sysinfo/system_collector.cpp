/*
 * Gathers the system and user facts in a fixed order. It sets the language from the messages
 * locale, then the domain, host and user names, and then the folder entries. It finishes with the
 * time zone name and hour offset, and each listed IPv4 address as "IP_0", "IP_1" and so on. The
 * domain lookup tries the kernel identity before reading /etc/resolv.conf.
 */
#include "objects/sysinfo/system_collector.h"

#include <algorithm>

#include "objects/sysinfo/locale_languages.h"
#include "objects/sysinfo/text_util.h"
#include "objects/sysinfo/user_folders.h"

namespace qorv::sysinfo {
namespace {

std::string ResolverDomain(const SystemSource& source) {
  std::string domain;
  // Each "domain" line overwrites the previous one, so the last wins; fields after the second are
  // ignored.
  source.ForEachLine("/etc/resolv.conf", [&domain](std::string_view line) {
    const auto fields = SplitFields(line);
    if (fields.size() >= 2 && fields[0] == "domain") domain = std::string(fields[1]);
  });
  return domain;
}

std::string DottedQuad(const std::array<uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

}  // namespace

std::string TimeZoneHoursText(int32_t biasMinutes) {
  // Integer division truncates toward zero.
  return std::to_string(-int64_t(biasMinutes) / 60);
}

std::string DomainName(const SystemSource& source, const KernelIdentity* kernel) {
  if (kernel != nullptr) {
    // "(none)" is what the kernel reports when no NIS domain is set, so it counts as no domain.
    if (!kernel->domainname.empty() && kernel->domainname != "(none)") return kernel->domainname;
    const size_t dot = kernel->nodename.find('.');
    // "a.b.c" gives "b.c", while a host name ending in a single dot gives nothing here, because
    // the domain part must be non-empty.
    if (dot != std::string::npos && dot + 1 < kernel->nodename.size()) return kernel->nodename.substr(dot + 1);
  }
  return ResolverDomain(source);
}

std::vector<std::string> ListedIpv4Addresses(std::vector<std::array<uint8_t, 4>> addresses) {
  // Network byte order compares like the numbers themselves.
  std::sort(addresses.begin(), addresses.end());
  std::vector<std::string> listed;
  for (const auto& a : addresses) {
    // Duplicates survive the sort, so two interfaces sharing an address are both listed.
    const bool unspecified = a == std::array<uint8_t, 4>{0, 0, 0, 0};
    const bool loopback = a == std::array<uint8_t, 4>{127, 0, 0, 1};
    if (!unspecified && !loopback) listed.push_back(DottedQuad(a));
  }
  return listed;
}

void CollectSystemInfo(const SystemSource& source, FactSink& sink) {
  const std::string locale = MessagesLocale([&source](const char* name) { return source.GetEnv(name); });
  // When the locale maps to no known language, both language facts are left out.
  if (const auto language = LanguageForLocale(locale)) {
    sink.Set("System_LanguageID", std::to_string(language->id));
    sink.Set("System_Language", language->name);
  }
  const auto kernel = source.Kernel();
  sink.Set("System_Domain", DomainName(source, kernel ? &*kernel : nullptr));
  // The Windows calls behind these two are never checked; an unknown value
  // is shown as empty rather than left out.
  sink.Set("System_Name", kernel ? kernel->nodename : std::string());
  sink.Set("System_User", source.EffectiveUserName().value_or(""));
  for (const auto& [name, folder] : FolderEntries(source)) sink.Set(name, folder);
  const TimeZoneFacts zone = source.TimeZone();
  sink.Set("TimeZone_Name", zone.standardName);
  sink.Set("TimeZone", TimeZoneHoursText(zone.biasMinutes));
  // The index counts only the listed addresses, so the names stay consecutive from IP_0.
  unsigned index = 0;
  for (const std::string& address : ListedIpv4Addresses(source.Ipv4Addresses()))
    sink.Set(NumberedName("IP_", index++), address);
}

}  // namespace qorv::sysinfo
