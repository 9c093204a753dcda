// "IDE_%d" and "SCSI_%d": the serial numbers the physical disks report. A
// disk that cannot be opened or does not answer is skipped without a word.
#pragma once

#include <string>
#include <vector>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

inline constexpr size_t kMaxDisks = 40;

// The physical disks under /sys/block (those backed by a device, so not loop,
// RAM or mapper devices, and no optical drives), in kernel order ("sdb" before
// "sdaa"), at most 40.
std::vector<std::string> PhysicalDisks(const SystemSource& source);

void CollectDiskSerials(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
