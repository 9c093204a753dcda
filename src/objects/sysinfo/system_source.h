// Everything the collectors read from the machine passes through this class,
// so tests can feed them fixtures: files under /proc, /sys, /etc and /dev are
// read below a root folder, and each system call sits behind a virtual member
// that a test may override. The members answer "nothing" when a source cannot
// be read; no member throws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/sysinfo/screen_provider.h"

namespace qorv::sysinfo {

struct KernelIdentity {
  std::string sysname;     // "Linux"
  std::string release;     // "6.1.0-18-amd64"
  std::string nodename;    // host name
  std::string domainname;  // NIS domain, "(none)" when unset
  std::string version;     // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
};

struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

struct TimeZoneFacts {
  std::string standardName;  // abbreviation of standard time, e.g. "CET"
  int32_t biasMinutes = 0;   // minutes to add to local standard time for UTC (west positive)
};

struct FileSystemId {
  std::string type;  // "vfat", "ext4", "ntfs" ...
  std::string uuid;  // as the file system reports it
};

class SystemSource {
 public:
  // root is the folder that stands for "/" when system files are read.
  explicit SystemSource(std::string root = "/");
  virtual ~SystemSource() = default;

  // An absolute system path ("/proc/self/maps") below the root folder.
  std::string PathOf(std::string_view absolute) const;

  // A small system file read whole, at most maxBytes; nothing when unreadable.
  virtual std::optional<std::string> ReadSmallFile(std::string_view absolute, size_t maxBytes = 64 * 1024) const;
  // Calls onLine for every line of a system file, without its newline.
  // False when the file cannot be opened.
  virtual bool ForEachLine(std::string_view absolute, const std::function<void(std::string_view)>& onLine) const;
  // Names in a system folder, sorted, without "." and "..".
  virtual std::vector<std::string> ListFolder(std::string_view absolute) const;
  // Where a symbolic link points, unresolved; nothing when it is no link.
  virtual std::optional<std::string> ReadLink(std::string_view absolute) const;
  virtual bool PathExists(std::string_view absolute) const;

  virtual std::optional<std::string> GetEnv(std::string_view name) const;
  virtual std::optional<KernelIdentity> Kernel() const;
  // Nothing when the processor has no CPUID instruction (not x86).
  virtual std::optional<CpuidRegisters> Cpuid(uint32_t leaf) const;
  virtual unsigned OnlineProcessors() const;
  // Installed memory as the system counts it, for when /proc/meminfo is missing.
  virtual uint64_t PhysicalMemoryBytes() const;
  virtual std::optional<std::string> EffectiveUserName() const;
  virtual std::optional<std::string> EffectiveUserHome() const;
  virtual TimeZoneFacts TimeZone() const;
  // IPv4 addresses of the interfaces, bytes in network order, in interface order.
  virtual std::vector<std::array<uint8_t, 4>> Ipv4Addresses() const;

  // The 512 bytes of ATA IDENTIFY DEVICE data of a disk, as the device sends
  // them; nothing when the disk does not answer or the rights are missing.
  virtual std::optional<std::vector<uint8_t>> AtaIdentify(const std::string& deviceNode) const;
  // The reply to SCSI INQUIRY for vital product data page 0x80.
  virtual std::optional<std::vector<uint8_t>> ScsiSerialPage(const std::string& deviceNode) const;
  // The device number when the path is a block device.
  virtual std::optional<uint64_t> BlockDeviceNumber(std::string_view path) const;
  // File-system type and UUID read from the device itself.
  virtual std::optional<FileSystemId> ProbeFileSystem(const std::string& deviceNode) const;

  virtual std::shared_ptr<const IScreenProvider> Screen() const;

 private:
  std::string m_root;  // without a trailing '/', empty for "/"
};

}  // namespace qorv::sysinfo
