// Reads a package from its end: trailer, key, index records and entry
// blocks. Every size and offset it meets is checked against the file before
// it is used, and the index is parsed as a stream, so a damaged package
// gives an error, never a crash, a hang or an unbounded allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "package/package_format.h"
#include "platform/file.h"

namespace qorv {

// A package that is not what the layout promises; the text says where.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when path is a regular file that ends in a package trailer (the
// bytes "9465"); what a build may replace without asking.
bool HasPackageTrailer(const std::string& path);

struct PackageRecord {
  std::u16string name;  // as recorded, e.g. \images\logo.gif
  bool folder = false;
  uint32_t offset = kFolderOffset;
  uint64_t size = 0;      // the 64-bit field as stored
  double modified = 0;    // days since 1899-12-30
};

// What decoding one block found.
struct BlockInfo {
  uint64_t plainSize = 0;
  uint64_t blockLength = 0;  // compressed bytes plus the extra byte
  bool extraByteIsZero = false;
};

class CPackageReader {
 public:
  // Opens the package and checks its trailer. Throws PackageError.
  explicit CPackageReader(const std::string& path);

  const std::string& Path() const { return m_path; }
  // Device and inode of the package file.
  uint64_t Device() const { return m_dev; }
  uint64_t Inode() const { return m_ino; }
  uint64_t FileSize() const { return m_fileSize; }
  // The open package, for positioned reads (pread) of the file this reader
  // checked; the reader's own reads move the file position.
  int Handle() const { return m_file.Handle(); }
  uint32_t PrefixLength() const { return m_prefixLength; }
  uint32_t IndexOffset() const { return m_indexOffset; }
  const uint8_t* Salt() const { return m_salt; }
  const uint8_t* Key() const { return m_key; }

  // MD5 of everything after the salt, as the build prints it.
  std::string Identifier();

  // Calls visit for each index record in order until it returns false.
  // Checks the salt at the head of the index and that nothing follows the
  // terminator. Throws PackageError.
  void ForEachRecord(const std::function<bool(const PackageRecord&)>& visit);
  // Length on disk of the index block; known once ForEachRecord has run to
  // the terminator.
  uint64_t IndexBlockLength() const { return m_indexBlockLength; }

  // Decodes the block at offset, handing the plain bytes to sink. More than
  // maxPlain plain bytes is an error. Throws PackageError.
  BlockInfo ReadBlock(uint32_t offset, uint64_t maxPlain,
                      const std::function<void(const uint8_t*, size_t)>& sink);

 private:
  void DeriveKey();

  std::string m_path;
  CFile m_file;
  uint64_t m_fileSize = 0;
  uint64_t m_dev = 0, m_ino = 0;
  uint32_t m_prefixLength = 0;
  uint32_t m_indexOffset = 0;
  uint8_t m_salt[kSaltSize] = {};
  uint8_t m_key[kKeySize] = {};
  uint64_t m_indexBlockLength = 0;
};

}  // namespace qorv
