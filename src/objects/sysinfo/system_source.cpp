/*
 * Answers every question the collectors ask of the machine. File paths get a root prefix so a
 * fixture tree can stand in for the live system. Files, folders and links are read through that
 * root. Kernel names, CPUID, the user, the time zone and interface addresses come from the running
 * process. Disk serials come from SCSI commands sent through SG_IO, and file-system identities
 * come from a libblkid probe. Failures come back as nullopt, an empty result, zero or false.
 */
#include "objects/sysinfo/system_source.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include "platform/fd.h"
#include "platform/folder_listing.h"
#include "platform/processors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Defined only on x86 compilers, where cpuid.h exists; elsewhere Cpuid answers nothing.
#define QORV_HAVE_CPUID 1
#endif

namespace qorv::sysinfo {
namespace {

// Disks that do not answer within this time are given up; a probe must not
// hold Update for long.
constexpr unsigned kDiskTimeoutMs = 2000;

// Sends one SCSI command that reads data from the device. True when the
// device completed it without error.
bool ScsiRead(int fd, uint8_t* cdb, uint8_t cdbLength, std::vector<uint8_t>& data) {
  uint8_t sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = cdbLength;
  io.mx_sb_len = sizeof sense;
  // The transfer length is taken from the vector, so the caller sizes the vector to the expected
  // reply.
  io.dxfer_len = unsigned(data.size());
  io.dxferp = data.data();
  io.cmdp = cdb;
  io.sbp = sense;
  io.timeout = kDiskTimeoutMs;
  if (::ioctl(fd, SG_IO, &io) != 0) return false;
  // Checks the summarised driver, host and device status, not just the ioctl result.
  if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK) return false;
  // resid counts bytes not transferred. For example, 192 requested with a resid of 100 leaves 92
  // bytes. A resid larger than the buffer is ignored.
  if (io.resid > 0 && size_t(io.resid) <= data.size()) data.resize(data.size() - size_t(io.resid));
  return true;
}

// Block devices are opened read-only: opening them for writing would make
// udev re-examine the disk whenever they are closed.
int OpenDevice(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

std::optional<std::string> BlkidValue(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  size_t length = 0;
  // A nonzero return or null data means the value is absent.
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr) return std::nullopt;
  // The length counts the terminating NUL.
  return std::string(data, strnlen(data, length));
}

std::optional<passwd> EffectiveUser(std::vector<char>& buffer) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, in which case 16384 bytes are used.
  buffer.resize(size > 0 ? size_t(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
    return std::nullopt;
  // The entry's string pointers point into the buffer, so the buffer must outlive every use; both
  // callers copy the string before returning.
  return entry;
}

}  // namespace

// Trailing slashes are stripped, so the root "/fixture/" joined with "/proc/x" gives
// "/fixture/proc/x", and a root of "/" becomes empty.
SystemSource::SystemSource(std::string root) : m_root(std::move(root)) {
  while (!m_root.empty() && m_root.back() == '/') m_root.pop_back();
}

// The argument must start with a slash, because it is joined to the root as it stands.
std::string SystemSource::PathOf(std::string_view absolute) const { return m_root + std::string(absolute); }

std::optional<std::string> SystemSource::ReadSmallFile(std::string_view absolute, size_t maxBytes) const {
  Result<std::string> content = qorv::ReadSmallFile(PathOf(absolute), maxBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

bool SystemSource::ForEachLine(std::string_view absolute, const std::function<void(std::string_view)>& onLine) const {
  std::ifstream in(PathOf(absolute));
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) onLine(line);
  return true;
}

std::vector<std::string> SystemSource::ListFolder(std::string_view absolute) const {
  std::vector<std::string> names;
  FolderListing listing(PathOf(absolute));
  if (!listing.IsOpen()) return names;
  while (const dirent* entry = listing.Next()) names.emplace_back(entry->d_name);
  // Sorting makes the order independent of the order the file system returns entries in.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SystemSource::ReadLink(std::string_view absolute) const {
  char buffer[4096];
  const ssize_t n = ::readlink(PathOf(absolute).c_str(), buffer, sizeof buffer);
  // readlink does not add a NUL, and a result that fills the whole buffer may be cut short, so it
  // counts as failure.
  if (n < 0 || size_t(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, size_t(n));
}

bool SystemSource::PathExists(std::string_view absolute) const {
  struct stat st{};
  // lstat makes a dangling symbolic link still count as existing.
  return ::lstat(PathOf(absolute).c_str(), &st) == 0;
}

std::optional<std::string> SystemSource::GetEnv(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<KernelIdentity> SystemSource::Kernel() const {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  return KernelIdentity{names.sysname, names.release, names.nodename, names.domainname, names.version};
}

std::optional<CpuidRegisters> SystemSource::Cpuid(uint32_t leaf) const {
#ifdef QORV_HAVE_CPUID
  CpuidRegisters r;
  // Subleaf 0 is requested for every leaf.
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
#else
  (void)leaf;
  return std::nullopt;
#endif
}

unsigned SystemSource::OnlineProcessors() const { return qorv::OnlineProcessors(); }

uint64_t SystemSource::PhysicalMemoryBytes() const {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // Gives 0 when either the page count or the page size is unknown.
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

std::optional<std::string> SystemSource::EffectiveUserName() const {
  std::vector<char> buffer;
  const auto user = EffectiveUser(buffer);
  if (!user || user->pw_name == nullptr) return std::nullopt;
  return std::string(user->pw_name);
}

std::optional<std::string> SystemSource::EffectiveUserHome() const {
  std::vector<char> buffer;
  const auto user = EffectiveUser(buffer);
  // An empty home directory is treated the same as no home directory.
  if (!user || user->pw_dir == nullptr || *user->pw_dir == '\0') return std::nullopt;
  return std::string(user->pw_dir);
}

TimeZoneFacts SystemSource::TimeZone() const {
  // tzset reads TZ into process-wide state; one caller at a time.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  ::tzset();
  // Standard time is the smaller of this year's January and July offsets,
  // whichever half of the year holds summer. tzname[0] is not: tzdata gives
  // Europe/Dublin its summer time as standard and a negative daylight saving
  // time in winter.
  const TimeZoneFacts fromTzname{tzname[0] != nullptr ? tzname[0] : "", int32_t(timezone / 60)};
  const time_t now = ::time(nullptr);
  tm today{};
  // Without today's date, the fallback uses tzname[0] and the global timezone.
  if (::localtime_r(&now, &today) == nullptr) return fromTzname;
  std::optional<tm> standard;
  // Probes 1 January and 1 July of this year at noon, with tm_isdst at -1 so mktime decides. For
  // Berlin, January's +3600 is below July's +7200, so the result is bias -60 and the TimeZone fact
  // is "1".
  for (int month : {0, 6}) {
    tm probe{};
    probe.tm_year = today.tm_year;
    probe.tm_mon = month;
    probe.tm_mday = 1;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    const time_t at = ::mktime(&probe);
    tm local{};
    if (at == time_t(-1) || ::localtime_r(&at, &local) == nullptr) continue;
    if (!standard || local.tm_gmtoff < standard->tm_gmtoff) standard = local;
  }
  if (!standard) return fromTzname;
  // The bias is the negated UTC offset in minutes, so zones west of UTC are positive.
  return TimeZoneFacts{standard->tm_zone != nullptr ? standard->tm_zone : "", int32_t(-standard->tm_gmtoff / 60)};
}

std::vector<std::array<uint8_t, 4>> SystemSource::Ipv4Addresses() const {
  std::vector<std::array<uint8_t, 4>> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // Only IPv4 entries are kept; interfaces without an address are skipped.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    std::array<uint8_t, 4> bytes;
    // The address is copied in network byte order, so the first byte is the first dotted octet.
    std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);
    addresses.push_back(bytes);
  }
  ::freeifaddrs(list);
  return addresses;
}

std::optional<std::vector<uint8_t>> SystemSource::AtaIdentify(const std::string& deviceNode) const {
  const UniqueFd fd(OpenDevice(PathOf(deviceNode)));
  if (!fd.IsOpen()) return std::nullopt;
  // ATA PASS-THROUGH (16): PIO data-in, transfer length in the sector count,
  // one 512-byte block, command IDENTIFY DEVICE.
  uint8_t cdb[16] = {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
  std::vector<uint8_t> data(512);
  // Any reply other than a full 512 bytes counts as failure.
  if (!ScsiRead(fd.Get(), cdb, sizeof cdb, data) || data.size() != 512) return std::nullopt;
  return data;
}

std::optional<std::vector<uint8_t>> SystemSource::ScsiSerialPage(const std::string& deviceNode) const {
  const UniqueFd fd(OpenDevice(PathOf(deviceNode)));
  if (!fd.IsOpen()) return std::nullopt;
  // INQUIRY, vital product data, page 0x80 (unit serial number), 192 bytes.
  uint8_t cdb[6] = {0x12, 0x01, 0x80, 0x00, 0xC0, 0x00};
  std::vector<uint8_t> data(192);
  if (!ScsiRead(fd.Get(), cdb, sizeof cdb, data)) return std::nullopt;
  return data;
}

std::optional<uint64_t> SystemSource::BlockDeviceNumber(std::string_view path) const {
  struct stat st{};
  // Only block devices qualify; st_rdev is the device number the device node stands for.
  if (::stat(PathOf(path).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_rdev);
}

std::optional<FileSystemId> SystemSource::ProbeFileSystem(const std::string& deviceNode) const {
  blkid_probe probe = blkid_new_probe_from_filename(PathOf(deviceNode).c_str());
  if (probe == nullptr) return std::nullopt;
  blkid_probe_enable_superblocks(probe, 1);
  // Only the TYPE and UUID values are requested from the superblock probe.
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID);
  std::optional<FileSystemId> id;
  // Only a probe result of 0 yields an identity; a value the probe lacks becomes an empty string.
  if (blkid_do_safeprobe(probe) == 0) {
    id = FileSystemId{BlkidValue(probe, "TYPE").value_or(""), BlkidValue(probe, "UUID").value_or("")};
  }
  blkid_free_probe(probe);
  return id;
}

// Returns whatever provider is registered at the moment of the call, which is null when none is
// registered.
std::shared_ptr<const IScreenProvider> SystemSource::Screen() const { return RegisteredScreenProvider(); }

}  // namespace qorv::sysinfo
