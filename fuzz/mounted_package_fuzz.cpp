// libFuzzer target: any bytes as a package to mount. Opening it (the index
// checks of mount) and reading every file at its start, far into it and at
// its end through checkpoints and small caches must answer with bytes or an
// error, never crash, hang or read beyond what a record allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/read/mounted_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("package", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != ssize_t(size)) {
    ::close(fd);
    return 0;
  }
  qorv::MountOptions options;
  // Small bounds, so that entries are dropped and found again.
  options.limits = qorv::MountLimits{80u << 10, 1u << 20, 1u << 20};
  qorv::Result<std::unique_ptr<qorv::CMountedPackage>> opened =
      qorv::CMountedPackage::Open("/proc/self/fd/" + std::to_string(fd), options);
  if (opened) {
    qorv::CMountedPackage& package = **opened;
    std::vector<uint8_t> buffer(8192);
    for (uint32_t id = 0; id < package.NodeCount() && id < 64; ++id) {
      const qorv::MountNode& node = package.Node(id);
      if (node.folder) continue;
      for (const uint64_t at : {uint64_t(0), node.size / 2, node.size > 100 ? node.size - 100 : 0, uint64_t(1) << 20}) {
        const qorv::Result<size_t> got = package.Read(id, at, buffer.data(), buffer.size());
        if (got && *got > buffer.size()) __builtin_trap();
      }
    }
  }
  ::close(fd);
  return 0;
}
