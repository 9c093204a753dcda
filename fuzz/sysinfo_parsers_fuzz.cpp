// libFuzzer target: any bytes as every system file the collectors read
// (cpuinfo, meminfo, os-release, mounts, maps, user-dirs.dirs, resolv.conf,
// the sysfs files) and as the ATA IDENTIFY data and the SCSI serial page of
// a disk. Every collector must answer with facts or nothing, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "objects/sysinfo/disk_collector.h"
#include "objects/sysinfo/disk_serial.h"
#include "objects/sysinfo/module_collector.h"
#include "objects/sysinfo/network_collector.h"
#include "objects/sysinfo/processor_collector.h"
#include "objects/sysinfo/system_collector.h"
#include "objects/sysinfo/user_folders.h"
#include "objects/sysinfo/version_collector.h"
#include "objects/sysinfo/volume_collector.h"

using qorv::fuzz::Require;
using namespace qorv::sysinfo;

namespace {

// A machine whose every file holds the fuzz input.
class FuzzSource : public SystemSource {
 public:
  // Only a view is kept, so the input bytes must outlive the source; in the target they stay alive
  // for the whole call.
  explicit FuzzSource(std::string_view bytes) : m_bytes(bytes) {}

  // Every path reads as the same input, cut to maxBytes; a limit above the input's size gives all
  // of it.
  std::optional<std::string> ReadSmallFile(std::string_view, size_t maxBytes) const override {
    return std::string(m_bytes.substr(0, maxBytes));
  }
  // The input is split only at '\n', so a '\r' stays in the line. Because the loop runs while
  // start equals the size, "a\n" gives "a" and then an empty line, and empty input gives one empty
  // line.
  bool ForEachLine(std::string_view, const std::function<void(std::string_view)>& onLine) const override {
    size_t start = 0;
    while (start <= m_bytes.size()) {
      const size_t end = m_bytes.find('\n', start);
      onLine(m_bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return true;
  }
  // Every folder lists the same two entries, so collectors that walk a folder always have entries
  // to look up.
  std::vector<std::string> ListFolder(std::string_view) const override { return {"sda", "eth0"}; }
  // A link's target is the first 256 bytes of the input.
  std::optional<std::string> ReadLink(std::string_view) const override { return std::string(m_bytes.substr(0, 256)); }
  // No existence check ever stops a collector early.
  bool PathExists(std::string_view) const override { return true; }
  std::optional<std::string> GetEnv(std::string_view name) const override {
    if (name == "HOME") return std::string("/home/fuzz");
    return std::nullopt;
  }
  // The same first 64 bytes fill the last four kernel fields.
  std::optional<KernelIdentity> Kernel() const override {
    const std::string text(m_bytes.substr(0, 64));
    return KernelIdentity{"Linux", text, text, text, text};
  }
  // With no CPUID answer, processor facts can come only from the text files.
  std::optional<CpuidRegisters> Cpuid(uint32_t) const override { return std::nullopt; }
  unsigned OnlineProcessors() const override { return 2; }
  uint64_t PhysicalMemoryBytes() const override { return 1ull << 30; }
  std::optional<std::string> EffectiveUserName() const override { return "fuzz"; }
  std::optional<std::string> EffectiveUserHome() const override { return "/home/fuzz"; }
  TimeZoneFacts TimeZone() const override { return {"UTC", 0}; }
  std::vector<std::array<uint8_t, 4>> Ipv4Addresses() const override { return {}; }
  // The whole input serves as the raw identify data and the serial page of every disk.
  std::optional<std::vector<uint8_t>> AtaIdentify(const std::string&) const override { return Bytes(); }
  std::optional<std::vector<uint8_t>> ScsiSerialPage(const std::string&) const override { return Bytes(); }
  std::optional<uint64_t> BlockDeviceNumber(std::string_view) const override { return 0x800; }
  // Every volume probes as "vfat", and its second field is the first 40 bytes of the input.
  std::optional<FileSystemId> ProbeFileSystem(const std::string&) const override {
    return FileSystemId{"vfat", std::string(m_bytes.substr(0, 40))};
  }
  std::shared_ptr<const IScreenProvider> Screen() const override { return nullptr; }

 private:
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(m_bytes.begin(), m_bytes.end()); }
  std::string_view m_bytes;
};

class CheckingSink : public FactSink {
 public:
  // Only the name is checked; a value may hold any bytes, including none.
  void Set(std::string_view name, std::string_view) override { Require(!name.empty(), "a fact has a name"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The single parsers run straight on the input and their answers are dropped; only the absence
  // of a crash is checked.
  CpuIdentityFromCpuinfo(bytes);
  MemTotalBytes(bytes);
  PlatformFromOsRelease(bytes);
  UserDirFromConfig(bytes, "XDG_DESKTOP_DIR", "/home/fuzz");
  UnescapeMountField(bytes);
  // The binary disk parsers take the raw pointer and length instead of text.
  SerialFromIdentify(data, size);
  SerialFromUnitSerialPage(data, size);
  ParseKernelRelease(bytes);

  // Each collector then reads the whole machine through the fake source and reports to the sink.
  const FuzzSource source(bytes);
  CheckingSink sink;
  CollectVersionInfo(source, sink);
  CollectModules(source, sink);
  CollectSystemInfo(source, sink);
  CollectProcessorInfo(source, sink);
  CollectNetworkAdapters(source, sink);
  CollectDiskSerials(source, sink);
  CollectVolumeSerials(source, sink);
  return 0;
}
