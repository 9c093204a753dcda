// Processor and memory facts: "CPU_Family", "CPU_Name", "CPU_Serial",
// "CPU_Number" and "RAM". CPUID answers on x86; elsewhere /proc/cpuinfo does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

// Leaf 1 EDX bit 18: the processor-serial-number feature. (Bit 17 is PSE-36,
// which almost every processor has.)
inline constexpr uint32_t kCpuidSerialNumberBit = 1u << 18;

struct CpuIdentity {
  std::optional<std::string> family;  // vendor, "GenuineIntel"
  std::optional<std::string> name;    // brand, "Intel(R) Core(TM) i5 ..."
  std::optional<std::string> serial;  // "%08X-%08X-%08X"
};

// From CPUID; nothing when the processor has no CPUID instruction.
std::optional<CpuIdentity> CpuIdentityFromCpuid(const SystemSource& source);
// From the text of /proc/cpuinfo, first processor: vendor and model lines
// under the names the architectures use.
CpuIdentity CpuIdentityFromCpuinfo(std::string_view content);

// "%uM" of (bytes + 655360) / 1048576, truncated.
std::string RamText(uint64_t totalBytes);
// MemTotal of a /proc/meminfo text, in bytes.
std::optional<uint64_t> MemTotalBytes(std::string_view meminfo);

void CollectProcessorInfo(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
