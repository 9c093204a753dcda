/*
 * Fills the processor and memory facts. Identity comes from CPUID when the source answers leaf 0,
 * and otherwise from the first processor's lines in /proc/cpuinfo. CpuIdentityFromCpuid builds the
 * vendor from leaf 0 and the brand from the three extended brand leaves. It adds a serial only
 * when leaf 1 advertises the serial feature. The RAM figure prefers MemTotal from /proc/meminfo
 * and falls back to the source's physical memory size.
 */
#include "objects/sysinfo/processor_collector.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

// Appends the register's four bytes lowest byte first, which is the order in which CPUID packs its
// text into a register.
void AppendRegister(std::string& text, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) text += char((value >> shift) & 0xFF);
}

// Brand and vendor text may be NUL padded, so everything from the first NUL onward is dropped.
std::string CutAtNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The value of the first "key : value" line whose key is one of keys; in
// /proc/cpuinfo that is the first processor's.
std::optional<std::string> CpuinfoValue(std::string_view content, std::initializer_list<std::string_view> keys) {
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(start, end - start);
    // Steps past the newline; on a last line without one, start goes beyond the size and the loop
    // ends.
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = TrimAsciiSpace(line.substr(0, colon));
    for (std::string_view wanted : keys) {
      if (key == wanted) {
        const std::string_view value = TrimAsciiSpace(line.substr(colon + 1));
        // A matching key with an empty value is skipped, so a later line with any of the keys can
        // still answer.
        if (!value.empty()) return std::string(value);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CpuIdentity> CpuIdentityFromCpuid(const SystemSource& source) {
  const auto leaf0 = source.Cpuid(0);
  if (!leaf0) return std::nullopt;
  CpuIdentity cpu;
  const uint32_t maxLeaf = leaf0->eax;
  // When the highest standard leaf is 0, the vendor is left unset; the vendor text is EBX, then
  // EDX, then ECX.
  if (maxLeaf != 0) {
    std::string vendor;
    AppendRegister(vendor, leaf0->ebx);
    AppendRegister(vendor, leaf0->edx);
    AppendRegister(vendor, leaf0->ecx);
    cpu.family = CutAtNul(vendor);
  }
  const auto extended = source.Cpuid(0x80000000u);
  // The brand leaves are read only when the highest extended leaf reaches 0x80000004; together
  // they give 48 bytes.
  if (extended && extended->eax >= 0x80000004u) {
    std::string brand;
    for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
      // A leaf the source cannot answer contributes zero bytes, which CutAtNul then trims away.
      const CpuidRegisters r = source.Cpuid(leaf).value_or(CpuidRegisters{});
      for (uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) AppendRegister(brand, value);
    }
    cpu.name = std::string(TrimAsciiSpace(CutAtNul(brand)));
  }
  // Leaf 3 is consulted only when the processor reports it. The serial is leaf 1 EAX followed by
  // leaf 3 EDX and ECX, which is 26 characters plus the NUL and fits in 32 bytes.
  if (maxLeaf >= 3) {
    const CpuidRegisters leaf1 = source.Cpuid(1).value_or(CpuidRegisters{});
    if (leaf1.edx & kCpuidSerialNumberBit) {
      const CpuidRegisters leaf3 = source.Cpuid(3).value_or(CpuidRegisters{});
      char serial[32];
      std::snprintf(serial, sizeof serial, "%08X-%08X-%08X", unsigned(leaf1.eax), unsigned(leaf3.edx),
                    unsigned(leaf3.ecx));
      cpu.serial = serial;
    }
  }
  return cpu;
}

CpuIdentity CpuIdentityFromCpuinfo(std::string_view content) {
  CpuIdentity cpu;
  cpu.family = CpuinfoValue(content, {"vendor_id", "vendor", "CPU implementer", "isa"});
  cpu.name = CpuinfoValue(content, {"model name", "cpu model", "Model", "cpu", "Processor"});
  return cpu;
}

// 655360 is added before the truncating division. For example, 2,497,152 bytes becomes 3,152,512,
// divided by 1,048,576 gives 3, so the text is "3M".
std::string RamText(uint64_t totalBytes) { return std::to_string((totalBytes + 655360) / 1048576) + "M"; }

std::optional<uint64_t> MemTotalBytes(std::string_view meminfo) {
  const auto value = CpuinfoValue(meminfo, {"MemTotal"});
  if (!value) return std::nullopt;
  uint64_t kib = 0;
  const auto parsed = std::from_chars(value->data(), value->data() + value->size(), kib);
  // A value without a leading digit is rejected; "16384 kB" parses as 16384 and the parse stops at
  // the space.
  if (parsed.ec != std::errc() || parsed.ptr == value->data()) return std::nullopt;
  return kib * 1024;
}

void CollectProcessorInfo(const SystemSource& source, FactSink& sink) {
  std::optional<CpuIdentity> cpu = CpuIdentityFromCpuid(source);
  // The file read is capped at 1 MiB. An unreadable file yields empty text, so the identity has no
  // fields.
  if (!cpu) cpu = CpuIdentityFromCpuinfo(source.ReadSmallFile("/proc/cpuinfo", 1 << 20).value_or(""));
  if (cpu->family) sink.Set("CPU_Family", *cpu->family);
  if (cpu->name) sink.Set("CPU_Name", *cpu->name);
  if (cpu->serial) sink.Set("CPU_Serial", *cpu->serial);
  // CPU_Number is set on every call, whatever the identity lookup found.
  sink.Set("CPU_Number", std::to_string(source.OnlineProcessors()));
  const auto meminfo = source.ReadSmallFile("/proc/meminfo");
  std::optional<uint64_t> total = meminfo ? MemTotalBytes(*meminfo) : std::nullopt;
  // RAM is set on every call. Without a usable MemTotal it uses PhysicalMemoryBytes, which is 0
  // when unknown, giving "0M".
  sink.Set("RAM", RamText(total.value_or(source.PhysicalMemoryBytes())));
}

}  // namespace qorv::sysinfo
