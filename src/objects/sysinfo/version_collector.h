// Operating-system facts: "OS_Family", "OS_Platform", "OS_Version",
// "OS_BuildNumber", and the proxy settings of the environment as "IE_Proxy_"
// + scheme and "IE_Proxy".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

struct KernelVersion {
  unsigned major = 0, minor = 0, patch = 0;
};

// "6.1.76-amd64" gives 6, 1, 76; a missing part counts as 0.
KernelVersion ParseKernelRelease(std::string_view release);

// The patch level of the running kernel. Distributions name their kernels
// by the upstream series ("6.1.0-18-amd64") and keep the real version
// elsewhere: Ubuntu in /proc/version_signature ("... 6.8.1"), Debian in the
// version text ("#1 SMP Debian 6.1.76-1 (2024-02-01)"). A version of the
// same major and minor number found there wins over the release's.
unsigned KernelPatchLevel(const SystemSource& source, const KernelIdentity& kernel);

// A proxy setting as Windows keeps it: "host:port", without the scheme,
// user name, password and path of a URL ("http://u:p@h1:3128/" gives
// "h1:3128").
std::string ProxyHostPort(std::string_view value);

// The platform name from the text of an os-release file: PRETTY_NAME, else
// NAME with VERSION, else NAME; nothing when none of them is there.
std::optional<std::string> PlatformFromOsRelease(std::string_view content);

// Proxy entries from the environment, in the order http, https, ftp, then
// all_proxy: "IE_Proxy_socks" when its URL names a SOCKS proxy, else
// "IE_Proxy". The lower-case variable wins over the upper-case one.
std::vector<std::pair<std::string, std::string>> ProxyEntries(const SystemSource& source);

void CollectVersionInfo(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
