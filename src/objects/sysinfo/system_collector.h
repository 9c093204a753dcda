// Facts about the system and the user: language, domain, host and user name,
// folders, time zone and IPv4 addresses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

// Whole hours east of UTC from a bias in minutes (west positive), truncated
// toward zero: -330 gives "5", 300 gives "-5".
std::string TimeZoneHoursText(int32_t biasMinutes);

// The NIS domain, else the domain part of a fully qualified host name, else
// the "domain" line of /etc/resolv.conf, else "". Nothing is asked of the
// network, so this never waits.
std::string DomainName(const SystemSource& source, const KernelIdentity* kernel);

// The addresses to list as "IP_%d", in ascending order, without 0.0.0.0 and
// 127.0.0.1, formatted as dotted quads.
std::vector<std::string> ListedIpv4Addresses(std::vector<std::array<uint8_t, 4>> addresses);

void CollectSystemInfo(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
