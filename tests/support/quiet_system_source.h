// A machine that answers nothing: no system files, no kernel identity, no
// processor, screen, disks or addresses. The system-information object
// built on it holds only the few facts that always have a fallback, the
// same on every machine, so automation tests get a small fixed collection.
#pragma once

#include <memory>

#include "objects/sysinfo/system_source.h"

namespace qorv::test {

class QuietSystemSource : public sysinfo::SystemSource {
 public:
  QuietSystemSource() : SystemSource("/nonexistent-qorv-test-root") {}

  std::optional<std::string> GetEnv(std::string_view) const override { return std::nullopt; }
  std::optional<sysinfo::KernelIdentity> Kernel() const override { return std::nullopt; }
  std::optional<sysinfo::CpuidRegisters> Cpuid(uint32_t) const override { return std::nullopt; }
  unsigned OnlineProcessors() const override { return 1; }
  uint64_t PhysicalMemoryBytes() const override { return 0; }
  std::optional<std::string> EffectiveUserName() const override { return std::nullopt; }
  std::optional<std::string> EffectiveUserHome() const override { return std::nullopt; }
  sysinfo::TimeZoneFacts TimeZone() const override { return {}; }
  std::vector<std::array<uint8_t, 4>> Ipv4Addresses() const override { return {}; }
  std::optional<std::vector<uint8_t>> AtaIdentify(const std::string&) const override { return std::nullopt; }
  std::optional<std::vector<uint8_t>> ScsiSerialPage(const std::string&) const override { return std::nullopt; }
  std::optional<uint64_t> BlockDeviceNumber(std::string_view) const override { return std::nullopt; }
  std::optional<sysinfo::FileSystemId> ProbeFileSystem(const std::string&) const override { return std::nullopt; }
  std::shared_ptr<const sysinfo::IScreenProvider> Screen() const override { return nullptr; }
};

inline std::shared_ptr<const sysinfo::SystemSource> QuietMachine() { return std::make_shared<QuietSystemSource>(); }

}  // namespace qorv::test
