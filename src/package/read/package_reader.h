// Reads a package from its end: trailer, key, index records and entry
// blocks. Every size and offset it meets is checked against the file before
// it is used, and the index is parsed as a stream, so a damaged package
// gives an error, never a crash, a hang or an unbounded allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "package/format/package_format.h"
#include "platform/file.h"
#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

class CKeystream;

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

// Every failure the reader returns has the package as its path and a message
// that says what is wrong and where.
class CPackageReader {
 public:
  // Opens the package and checks its trailer.
  static Result<CPackageReader> Open(const std::string& path);

  CPackageReader(CPackageReader&&) noexcept = default;
  CPackageReader& operator=(CPackageReader&&) noexcept = default;

  const std::string& Path() const { return m_path; }
  // Device and inode of the package file.
  uint64_t Device() const { return m_dev; }
  uint64_t Inode() const { return m_ino; }
  uint64_t FileSize() const { return m_fileSize; }
  // The open package, for positioned reads (pread) of the file this reader
  // checked; the reader's own reads move the file position.
  int Handle() const { return m_file->Handle(); }
  uint32_t PrefixLength() const { return m_prefixLength; }
  uint32_t IndexOffset() const { return m_indexOffset; }
  const uint8_t* Salt() const { return m_salt; }
  const uint8_t* Key() const { return m_key; }

  // MD5 of everything after the salt, as the build prints it. Reads with
  // pread, so it may run on a thread of its own beside the block reads;
  // cancelled is asked between pieces and a yes ends it with "stopped".
  Result<std::string> Identifier(const std::function<bool()>& cancelled = {}) const;

  // Calls visit for each index record in order until it returns false.
  // Checks the salt at the head of the index and that nothing follows the
  // terminator. A visitor that stops early keeps its own reason.
  Status ForEachRecord(const std::function<bool(const PackageRecord&)>& visit);
  // Length on disk of the index block; known once ForEachRecord has run to
  // the terminator.
  uint64_t IndexBlockLength() const { return m_indexBlockLength; }

  // What ReadBlock hands the plain bytes to; a failure stops the reading
  // and is what ReadBlock returns.
  using BlockSink = std::function<Status(const uint8_t*, size_t)>;
  // Decodes the block at offset, handing the plain bytes to sink. More than
  // maxPlain plain bytes is an error. Reads with pread and never moves the
  // file position, so many threads may read blocks at once.
  Result<BlockInfo> ReadBlock(uint32_t offset, uint64_t maxPlain, const BlockSink& sink) const {
    return ReadBlock(offset, offset, maxPlain, sink);
  }
  // As above, where next is where the following block should start: a
  // block that spans at least kReadAheadSpan bytes is read and deciphered
  // on a thread of its own while this one inflates.
  Result<BlockInfo> ReadBlock(uint32_t offset, uint64_t next, uint64_t maxPlain, const BlockSink& sink) const;
  static constexpr uint64_t kReadAheadSpan = uint64_t(1) << 20;

  // The keystream every block starts with, made on first use, as long as
  // the entry area (at most CKeystream::kMaxLength). Safe from any thread.
  const CKeystream& Keystream() const;

  // A failure of this package: its path, the Win32 "invalid data" number
  // and the text.
  Status Damaged(std::string message) const;

 private:
  CPackageReader() = default;
  Status Load(const std::string& path);
  Status DeriveKey();
  // Positions m_file; a failure names the package.
  Status SeekTo(uint64_t offset);

  std::string m_path;
  std::unique_ptr<CFile> m_file;
  uint64_t m_fileSize = 0;
  uint64_t m_dev = 0, m_ino = 0;
  uint32_t m_prefixLength = 0;
  uint32_t m_indexOffset = 0;
  uint8_t m_salt[kSaltSize] = {};
  uint8_t m_key[kKeySize] = {};
  uint64_t m_indexBlockLength = 0;
  struct SharedKeystream;
  std::shared_ptr<SharedKeystream> m_keystream;  // shared, so the reader stays movable
};

}  // namespace qorv
