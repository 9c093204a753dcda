// "Volume_%d": the serial of every local file system on a fixed block device,
// in mount order, as "%04X-%04X".
#pragma once

#include <string>
#include <string_view>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

// FAT, exFAT and NTFS carry a volume serial: FAT and exFAT report it as their
// UUID ("1234-ABCD"), NTFS as 16 hex digits of which the low 32 bits are the
// serial Windows shows. Every other file system gives the first 32 bits of
// its UUID. "0000-0000" when there are not enough hex digits.
std::string VolumeSerialText(std::string_view fileSystemType, std::string_view uuid);

// Undoes the octal escapes of /proc/self/mounts ("\040" for a blank).
std::string UnescapeMountField(std::string_view field);

void CollectVolumeSerials(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
