// "NIC_%d": the MAC address of every Ethernet interface of at least
// 10 Mbit/s, in interface-index order, read from /sys/class/net.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

// "02:fc:00:00:00:01" gives "02:FC:00:00:00:01"; nothing unless it is six bytes.
std::optional<std::string> MacText(std::string_view sysfsAddress);

void CollectNetworkAdapters(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
