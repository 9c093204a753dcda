/*
 * Opens a package, checks its trailer and derives its key, then streams the compressed index and
 * entry blocks through the block decoder. The constructor reads the trailer from the end of the
 * file and checks the prefix length and index offset against the file size. It then derives the
 * key as the MD5 of the prefix XORed with the salt that follows it. ForEachRecord opens the file a
 * second time, checks that it is still the same inode, and parses records one at a time through
 * IndexInput, which turns a short or failed decode into a PackageError. ReadBlock decodes one
 * entry block through the constructor's own descriptor, so its reads move that file position.
 */
#include "package/package_reader.h"

#include <fcntl.h>
#include <openssl/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <vector>

#include "package/block_codec.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Longest record name accepted, in UTF-16 units; real names are far shorter.
constexpr size_t kMaxNameUnits = 32768;
// Plain bytes an index may hold; bounds the work on a hostile index.
constexpr uint64_t kMaxIndexBytes = 1ull << 30;

// Reads four little-endian bytes; the top byte is widened first so shifting it by 24 cannot
// overflow an int. Bytes 01 02 03 04 give 0x04030201.
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Formats an offset for error messages, e.g. 4096 as "0x1000"; 24 chars fit 0x, 16 hex digits and
// the terminator.
std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Exact reads from the inflated index, with an error instead of a short read.
class IndexInput {
 public:
  // Holds a reference to the decoder, which must outlive this object; bytes are pulled through an
  // 8 KiB buffer.
  explicit IndexInput(CBlockDecoder& stream) : m_stream(stream) {}

  // Copies exactly n bytes, refilling the buffer as often as needed; what names the field for the
  // error thrown when the index ends first, so the caller never sees a short read.
  void Get(void* out, size_t n, const char* what) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (m_pos == m_len) Fill(what);
      const size_t take = std::min(n, m_len - m_pos);
      std::memcpy(p, m_buf + m_pos, take);
      m_pos += take;
      p += take;
      n -= take;
    }
  }
  // True when the index holds nothing more.
  bool AtEnd() {
    // Unlike Get, an empty read here is not an error: a zero-length decode is the answer.
    if (m_pos < m_len) return false;
    m_len = Take();
    m_pos = 0;
    return m_len == 0;
  }

 private:
  // Throws on every zero-length decode, choosing the message from the decoder state: data error,
  // truncation, or an orderly end that came inside a field.
  void Fill(const char* what) {
    m_len = Take();
    m_pos = 0;
    m_total += m_len;
    if (m_len == 0) {
      switch (m_stream.State()) {
        case CBlockDecoder::ReadState::kDataError:
          // Nothing decodes under a wrong key, which a changed prefix or salt gives.
          if (m_total < kIndexHeaderSize) throw PackageError("the index block cannot be decoded: the prefix or salt was changed, or the index is damaged");
          throw PackageError("the index block is damaged (inflate failed)");
        case CBlockDecoder::ReadState::kTruncated: throw PackageError("the index block is cut short (file truncated)");
        default: throw PackageError(std::string("the index ends inside ") + what);
      }
    }
    // The cap is checked after each refill, so at most one buffer beyond 1 GiB is decoded before
    // the error.
    if (m_total > kMaxIndexBytes) throw PackageError("the index is larger than 1 GiB");
  }
  // A decoder failure reported as an error result is rethrown with its message unchanged.
  size_t Take() {
    Result<size_t> got = m_stream.Read(m_buf, sizeof m_buf);
    if (!got) throw PackageError(got.error().message);
    return *got;
  }

  CBlockDecoder& m_stream;
  uint8_t m_buf[8192];
  size_t m_pos = 0, m_len = 0;
  uint64_t m_total = 0;
};

// Opens a package for reading without ever blocking: a FIFO or a socket
// would hang the reader, so only a regular file or a block device is taken.
// Returns the descriptor and fills *st; throws PackageError.
int OpenPackageFile(const std::string& path, struct stat* st) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; O_CLOEXEC keeps the
  // descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw PackageError("cannot open: " + Win32ErrorText(Win32ErrorFromErrno(errno)));
  if (::fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || S_ISBLK(st->st_mode))) {
    ::close(fd);
    throw PackageError(S_ISDIR(st->st_mode) ? "cannot open: it is a folder" : "cannot open: it is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// Same non-blocking open as OpenPackageFile, but answers false instead of throwing and accepts
// only a regular file; the magic is the third 32-bit field of the trailer, read with a positioned
// read at the end.
bool HasPackageTrailer(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  uint8_t trailer[kTrailerSize];
  const bool found = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kTrailerSize + kSaltSize &&
                     ::pread(fd, trailer, kTrailerSize, st.st_size - off_t(kTrailerSize)) == ssize_t(kTrailerSize) &&
                     GetU32(trailer + 8) == kPackageMagic;
  ::close(fd);
  return found;
}

// Every check throws PackageError, so a constructed reader always has a trailer whose prefix and
// index offset lie inside the file, and a derived key.
CPackageReader::CPackageReader(const std::string& path) : m_path(path) {
  struct stat st{};
  m_file.Adopt(OpenPackageFile(path, &st), path);
  m_dev = st.st_dev;
  m_ino = st.st_ino;
  m_fileSize = m_file.Seek(0, CFile::end);  // st_size is 0 for a block device
  // The file must hold at least a trailer and a salt; the salt follows the prefix, so an empty
  // prefix is the smallest case.
  if (m_fileSize < kTrailerSize + kSaltSize) throw PackageError("too short to be a package (" + std::to_string(m_fileSize) + " bytes)");
  uint8_t trailer[kTrailerSize];
  m_file.Seek(int64_t(m_fileSize - kTrailerSize), CFile::begin);
  if (m_file.Read(trailer, kTrailerSize) != kTrailerSize) throw PackageError("cannot read the trailer");
  if (GetU32(trailer + 8) != kPackageMagic) throw PackageError("no package trailer (the file does not end in \"9465\")");
  // Trailer layout: prefix length, index offset and magic, each a 32-bit little-endian field.
  m_prefixLength = GetU32(trailer);
  m_indexOffset = GetU32(trailer + 4);
  // Checks use 64-bit sums so a prefix length near 4 GiB cannot wrap. The index must start after
  // the salt and before the trailer; e.g. with a 4096-byte prefix, an offset below 4096 +
  // kSaltSize is refused.
  const uint64_t indexEndLimit = m_fileSize - kTrailerSize;
  if (uint64_t(m_prefixLength) + kSaltSize > indexEndLimit) {
    throw PackageError("prefix length " + std::to_string(m_prefixLength) + " lies outside the file");
  }
  if (m_indexOffset < uint64_t(m_prefixLength) + kSaltSize || m_indexOffset >= indexEndLimit) {
    throw PackageError("index offset " + Hex(m_indexOffset) + " lies outside the package body");
  }
  // Key derivation needs m_prefixLength checked first, since it reads that many bytes from the
  // start.
  DeriveKey();
}

// Hashes the prefix in 64 KiB chunks, then reads the salt from where that loop left the file
// position, immediately after the prefix; reordering either read changes the key. Each key byte is
// then XORed with the matching salt byte.
void CPackageReader::DeriveKey() {
  MD5_CTX md5;
  MD5_Init(&md5);
  m_file.Seek(0, CFile::begin);
  std::vector<uint8_t> chunk(65536);
  uint64_t left = m_prefixLength;
  while (left > 0) {
    const size_t n = m_file.Read(chunk.data(), size_t(std::min<uint64_t>(left, chunk.size())));
    // A zero read means the file shrank or failed below the checked length.
    if (n == 0) throw PackageError("cannot read the prefix");
    MD5_Update(&md5, chunk.data(), n);
    left -= n;
  }
  MD5_Final(m_key, &md5);
  if (m_file.Read(m_salt, kSaltSize) != kSaltSize) throw PackageError("cannot read the salt");
  for (size_t i = 0; i < kKeySize; ++i) m_key[i] ^= m_salt[i];
}

// Hashes from just after the salt to end of file, so the index and trailer are included; it seeks
// first because other methods move the shared position.
std::string CPackageReader::Identifier() {
  MD5_CTX md5;
  MD5_Init(&md5);
  m_file.Seek(int64_t(m_prefixLength) + int64_t(kSaltSize), CFile::begin);
  std::vector<uint8_t> chunk(65536);
  for (;;) {
    const size_t n = m_file.Read(chunk.data(), chunk.size());
    if (n == 0) break;
    MD5_Update(&md5, chunk.data(), n);
  }
  uint8_t digest[16];
  MD5_Final(digest, &md5);
  return FormatPackageIdentifier(digest);
}

void CPackageReader::ForEachRecord(const std::function<bool(const PackageRecord&)>& visit) {
  // A second reader of the same file, so blocks can be read while the index is.
  struct stat st{};
  CFile file;
  file.Adopt(OpenPackageFile(m_path, &st), m_path);
  // Comparing device and inode against the constructor's fstat catches a file swapped at the same
  // path since the trailer and key were read.
  if (st.st_dev != m_dev || st.st_ino != m_ino) throw PackageError("the package was replaced while it was read");
  file.Seek(m_indexOffset, CFile::begin);
  CFileSource source(file);
  // Decodes with the key from DeriveKey; a changed prefix or salt makes the header check below
  // fail.
  CBlockDecoder stream(source, m_key);
  if (!stream.Start()) throw PackageError("cannot start the decompressor");
  IndexInput in(stream);

  uint8_t header[kIndexHeaderSize];
  in.Get(header, sizeof header, "its header");
  // The header's first kSaltSize bytes must repeat the salt, which confirms the key before any
  // record is trusted.
  if (std::memcmp(header, m_salt, kSaltSize) != 0) {
    throw PackageError("the index header does not begin with the salt (wrong key or damaged index)");
  }
  for (uint64_t n = 0;; ++n) {
    PackageRecord rec;
    // Names are UTF-16LE units ended by a zero unit; the length check runs before each append, so
    // 32768 units pass and the 32769th throws.
    for (;;) {
      uint8_t unit[2];
      in.Get(unit, 2, "a record name");
      const char16_t c = char16_t(unit[0] | (unit[1] << 8));
      if (c == 0) break;
      if (rec.name.size() == kMaxNameUnits) throw PackageError("record " + std::to_string(n) + " has a name longer than 32768 characters");
      rec.name += c;
    }
    if (rec.name.empty()) break;  // the terminator
    uint8_t field[8];
    in.Get(field, 4, "a record offset");
    rec.offset = GetU32(field);
    // A record whose offset equals kFolderOffset is a folder and has no size or time fields, so
    // the next name follows the offset directly.
    rec.folder = rec.offset == kFolderOffset;
    if (!rec.folder) {
      in.Get(field, 8, "a record size");
      // Size is two little-endian 32-bit halves, low half first; the time is copied as its eight
      // stored bytes into the double.
      rec.size = GetU32(field) | (uint64_t(GetU32(field + 4)) << 32);
      in.Get(&rec.modified, 8, "a record time");
    }
    // Stopping early skips the end checks below and leaves IndexBlockLength unset.
    if (!visit(rec)) return;
  }
  // After the terminator the decoded index must be exhausted, the deflate stream properly ended
  // and its extra byte zero; only then is the block length recorded.
  if (!in.AtEnd()) throw PackageError("the index holds data after its terminator");
  if (stream.State() != CBlockDecoder::ReadState::kEnded) {
    throw PackageError("the index block is damaged after its terminator");
  }
  if (!stream.ExtraByteIsZero()) throw PackageError("the index block lacks its closing zero byte");
  m_indexBlockLength = stream.BlockLength();
}

// Uses the constructor's descriptor, so it moves the position that Identifier and DeriveKey also
// use. Offsets must fall between the end of the salt and the index.
BlockInfo CPackageReader::ReadBlock(uint32_t offset, uint64_t maxPlain,
                                    const std::function<void(const uint8_t*, size_t)>& sink) {
  if (offset < uint64_t(m_prefixLength) + kSaltSize || offset >= m_indexOffset) {
    throw PackageError("block offset " + Hex(offset) + " lies outside the entry area");
  }
  m_file.Seek(offset, CFile::begin);
  CFileSource source(m_file);
  CBlockDecoder stream(source, m_key);
  if (!stream.Start()) throw PackageError("cannot start the decompressor");
  BlockInfo info;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    Result<size_t> got = stream.Read(buffer.data(), buffer.size());
    if (!got) throw PackageError(got.error().message);
    const size_t n = *got;
    if (n > 0) {
      info.plainSize += n;
      // The total is checked before sink runs, so sink never receives bytes past maxPlain; the
      // chunk that crosses the limit is dropped with the error.
      if (info.plainSize > maxPlain) throw PackageError("the block at " + Hex(offset) + " holds more than its recorded size");
      sink(buffer.data(), n);
    }
    // The loop continues only while the decoder reports kOk; an ended, truncated or damaged stream
    // stops it after its last bytes were handed over.
    if (stream.State() != CBlockDecoder::ReadState::kOk) break;
  }
  switch (stream.State()) {
    case CBlockDecoder::ReadState::kDataError: throw PackageError("the block at " + Hex(offset) + " is damaged (inflate failed)");
    case CBlockDecoder::ReadState::kTruncated: throw PackageError("the block at " + Hex(offset) + " is cut short");
    default: break;
  }
  // Reached only on kEnded, so the length and extra-byte flag describe a complete stream.
  info.blockLength = stream.BlockLength();
  info.extraByteIsZero = stream.ExtraByteIsZero();
  return info;
}

}  // namespace qorv
