// libFuzzer target: any bytes as a package file. Listing, verifying and the
// name check, and the tree the package window shows, must answer with a result or an error, never crash or hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/read/package_extractor.h"
#include "package/read/package_reader.h"
#include "package/read/package_tree.h"
#include "package/read/package_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("package", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != ssize_t(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  qorv::VerifyPackage(path);
  qorv::Result<qorv::CPackageReader> reader = qorv::CPackageReader::Open(path);
  if (reader) {
    (void)reader->ForEachRecord([](const qorv::PackageRecord& rec) {
      (void)qorv::SafeRelativePath(rec.name);
      return true;
    });
  }
  qorv::Result<qorv::CPackageTree> tree = qorv::CPackageTree::Load(path);
  if (tree) tree->Sort(qorv::CPackageTree::SortKey::Size, true);
  ::close(fd);
  return 0;
}
