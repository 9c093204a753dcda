#include "objects/sysinfo/disk_collector.h"

#include <algorithm>

#include "objects/sysinfo/disk_serial.h"
#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

std::string UnitSerial(const SystemSource& source, const std::string& disk) {
  // The kernel keeps the page it read when the disk was attached, readable
  // without any rights; ask the disk itself only when it is not there.
  if (const auto page = source.ReadSmallFile("/sys/block/" + disk + "/device/vpd_pg80", 4096)) {
    return SerialFromUnitSerialPage(reinterpret_cast<const uint8_t*>(page->data()), page->size());
  }
  if (const auto page = source.ScsiSerialPage("/dev/" + disk)) return SerialFromUnitSerialPage(page->data(), page->size());
  // Disks that speak no SCSI (NVMe, virtio, MMC) give their serial to sysfs:
  // the controller's for NVMe and MMC, the disk's own for virtio-blk.
  for (const char* file : {"/device/serial", "/serial"}) {
    if (const auto text = source.ReadSmallFile("/sys/block/" + disk + file, 256)) return SerialFromText(*text);
  }
  return {};
}

// Optical drives (SCSI peripheral type 5) are no disks; Windows does not
// count them among the physical drives either.
bool IsOpticalDrive(const SystemSource& source, const std::string& name) {
  const auto type = source.ReadSmallFile("/sys/block/" + name + "/device/type", 16);
  return type && TrimAsciiSpace(*type) == "5";
}

}  // namespace

std::vector<std::string> PhysicalDisks(const SystemSource& source) {
  std::vector<std::string> disks;
  for (const std::string& name : source.ListFolder("/sys/block")) {
    if (source.PathExists("/sys/block/" + name + "/device") && !IsOpticalDrive(source, name)) disks.push_back(name);
  }
  std::stable_sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  if (disks.size() > kMaxDisks) disks.resize(kMaxDisks);
  return disks;
}

void CollectDiskSerials(const SystemSource& source, FactSink& sink) {
  const std::vector<std::string> disks = PhysicalDisks(source);
  unsigned ide = 0;
  for (const std::string& disk : disks) {
    const auto identify = source.AtaIdentify("/dev/" + disk);
    if (!identify) continue;
    const std::string serial = SerialFromIdentify(identify->data(), identify->size());
    if (!serial.empty()) sink.Set(NumberedName("IDE_", ide++), serial);
  }
  unsigned scsi = 0;
  for (const std::string& disk : disks) {
    const std::string serial = UnitSerial(source, disk);
    if (!serial.empty()) sink.Set(NumberedName("SCSI_", scsi++), serial);
  }
}

}  // namespace qorv::sysinfo
