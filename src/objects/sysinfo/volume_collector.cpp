#include "objects/sysinfo/volume_collector.h"

#include <sys/sysmacros.h>

#include <optional>
#include <set>

#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

constexpr unsigned kLoopMajor = 7;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsNtfs(std::string_view type) { return type == "ntfs" || type == "ntfs3" || type == "fuseblk"; }

std::string SysfsBlockFolder(uint64_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Media that can be taken out (optical drives, memory sticks) are not fixed
// drives; the kernel marks the whole disk, so a partition asks its parent.
bool IsRemovable(const SystemSource& source, uint64_t device) {
  const std::string folder = SysfsBlockFolder(device);
  const std::string file = source.PathExists(folder + "/partition") ? folder + "/../removable" : folder + "/removable";
  const auto content = source.ReadSmallFile(file, 16);
  return content && TrimAsciiSpace(*content) == "1";
}

// The UUID of a device from the links udev keeps in /dev/disk/by-uuid, for
// when the device itself cannot be read.
std::optional<std::string> UuidFromLinks(const SystemSource& source, uint64_t device) {
  for (const std::string& name : source.ListFolder("/dev/disk/by-uuid")) {
    if (source.BlockDeviceNumber("/dev/disk/by-uuid/" + name) == device) return name;
  }
  return std::nullopt;
}

struct Mount {
  std::string source;
  std::string type;
};

std::optional<Mount> ParseMountLine(std::string_view line) {
  const auto fields = SplitFields(line);
  if (fields.size() < 3) return std::nullopt;
  return Mount{UnescapeMountField(fields[0]), std::string(fields[2])};
}

}  // namespace

std::string VolumeSerialText(std::string_view fileSystemType, std::string_view uuid) {
  std::string digits;
  for (char c : uuid) {
    if (IsHexDigit(c)) digits += char(c >= 'a' && c <= 'f' ? c - 32 : c);
  }
  if (digits.size() < 8) return "0000-0000";
  const bool ntfsSerial = IsNtfs(fileSystemType) && digits.size() == 16 && uuid.size() == 16;
  const std::string serial = ntfsSerial ? digits.substr(8) : digits.substr(0, 8);
  return serial.substr(0, 4) + "-" + serial.substr(4);
}

std::string UnescapeMountField(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      text += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

void CollectVolumeSerials(const SystemSource& source, FactSink& sink) {
  std::vector<Mount> mounts;
  source.ForEachLine("/proc/self/mounts", [&mounts](std::string_view line) {
    if (auto mount = ParseMountLine(line)) mounts.push_back(std::move(*mount));
  });
  std::set<uint64_t> seen;
  unsigned number = 0;
  for (const Mount& mount : mounts) {
    if (mount.source.empty() || mount.source.front() != '/') continue;
    const auto device = source.BlockDeviceNumber(mount.source);
    // Network and virtual file systems have no block device. A file system
    // mounted at several places (bind mounts) is one volume. Loop devices
    // carry disk images, not drives.
    if (!device || !seen.insert(*device).second) continue;
    if (major(*device) == kLoopMajor || IsRemovable(source, *device)) continue;
    std::string type = mount.type;
    std::string uuid;
    if (const auto id = source.ProbeFileSystem(mount.source)) {
      if (!id->type.empty()) type = id->type;
      uuid = id->uuid;
    } else if (auto linked = UuidFromLinks(source, *device)) {
      uuid = *linked;
    }
    sink.Set(NumberedName("Volume_", number++), VolumeSerialText(type, uuid));
  }
}

}  // namespace qorv::sysinfo
