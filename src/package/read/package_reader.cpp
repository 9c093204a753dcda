/*
 * Opens a package from its end and then serves its index and its entry blocks. Open creates the
 * shared keystream holder, and Load finds the file's end by seeking there, reads the trailer and
 * checks the prefix length and the index offset against the file size. DeriveKey then hashes the
 * prefix with MD5 and XORs the salt into the digest to form the key. ForEachRecord decodes the
 * index block on a second descriptor through IndexInput, while ReadBlock and Identifier read with
 * pread so that several threads can use one reader. The keystream is built once, on first use.
 */
#include "package/read/package_reader.h"

#include <fcntl.h>
#include <openssl/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "package/format/block_codec.h"
#include "package/format/byte_stream.h"
#include "package/format/format_text.h"
#include "package/read/read_ahead_source.h"
#include "platform/fd.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Longest record name accepted, in UTF-16 units; real names are far shorter.
constexpr size_t kMaxNameUnits = 32768;
// Plain bytes an index may hold; bounds the work on a hostile index.
constexpr uint64_t kMaxIndexBytes = 1ull << 30;

// Little-endian: bytes 01 02 03 04 give 0x04030201. The top byte is widened to uint32_t before its
// shift by 24.
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Exact reads from the inflated index, with an error instead of a short read.
class IndexInput {
 public:
  // Holds references only, so the reader and the decoder must outlive this object.
  IndexInput(const CPackageReader& reader, CBlockDecoder& stream) : m_reader(reader), m_stream(stream) {}

  // Refills the buffer whenever it is used up. A fill that yields nothing becomes an error, so a
  // short read never ends in success.
  Status Get(void* out, size_t n, const char* what) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (m_pos == m_len) {
        if (Status filled = Fill(what); !filled) return filled;
      }
      const size_t take = std::min(n, m_len - m_pos);
      std::memcpy(p, m_buf + m_pos, take);
      m_pos += take;
      p += take;
      n -= take;
    }
    return Status::Success();
  }
  // Appends the UTF-16 units of a name up to its closing zero unit (read,
  // not appended), taking them straight from the buffer; at most maxUnits.
  // tooLong is set when the name goes on beyond that.
  Status GetName(std::u16string& name, size_t maxUnits, bool& tooLong) {
    tooLong = false;
    for (;;) {
      // With fewer than two bytes left, a unit may straddle two buffers, so this single unit is
      // read through Get, which refills.
      if (m_len - m_pos < 2) {
        uint8_t unit[2];
        if (Status s = Get(unit, 2, "a record name"); !s) return s;
        const char16_t c = char16_t(unit[0] | (unit[1] << 8));
        if (c == 0) return Status::Success();
        if (name.size() == maxUnits) return tooLong = true, Status::Success();
        name += c;
        continue;
      }
      size_t i = m_pos;
      // Fast path: takes whole units while both of their bytes lie in the buffer, and stops at a
      // zero unit or at maxUnits.
      for (; i + 1 < m_len && (m_buf[i] | m_buf[i + 1]) != 0 && name.size() < maxUnits; i += 2) {
        name += char16_t(m_buf[i] | (m_buf[i + 1] << 8));
      }
      m_pos = i;
      // The closing zero unit lies in the buffer: it is skipped and the name is complete.
      if (i + 1 < m_len && (m_buf[i] | m_buf[i + 1]) == 0) {
        m_pos += 2;
        return Status::Success();
      }
      // At the limit with a visible nonzero unit, the name is too long. When the next unit is not
      // yet buffered, the loop goes round and the slow path decides.
      if (i + 1 < m_len && name.size() == maxUnits) return tooLong = true, Status::Success();
    }
  }

  // True when the index holds nothing more.
  Result<bool> AtEnd() {
    if (m_pos < m_len) return false;
    Result<size_t> got = m_stream.Read(m_buf, sizeof m_buf);
    if (!got) return std::move(got).error();
    m_len = *got;
    m_pos = 0;
    return m_len == 0;
  }

 private:
  Status Fill(const char* what) {
    Result<size_t> got = m_stream.Read(m_buf, sizeof m_buf);
    if (!got) return std::move(got).error();
    m_len = *got;
    m_pos = 0;
    // Counts every byte decoded, both for the header check below and for the size bound.
    m_total += m_len;
    if (m_len == 0) {
      switch (m_stream.State()) {
        case CBlockDecoder::ReadState::kDataError:
          // Nothing decodes under a wrong key, which a changed prefix or salt gives.
          if (m_total < kIndexHeaderSize) {
            return m_reader.Damaged("the index block cannot be decoded: the prefix or salt was changed, or the index is damaged");
          }
          return m_reader.Damaged("the index block is damaged (inflate failed)");
        case CBlockDecoder::ReadState::kTruncated: return m_reader.Damaged("the index block is cut short (file truncated)");
        // The stream ended cleanly but in the middle of a field; what names that field in the
        // message.
        default: return m_reader.Damaged(std::string("the index ends inside ") + what);
      }
    }
    // Checked after each fill, so at most one more buffer is read past the bound.
    if (m_total > kMaxIndexBytes) return m_reader.Damaged("the index is larger than 1 GiB");
    return Status::Success();
  }

  const CPackageReader& m_reader;
  CBlockDecoder& m_stream;
  uint8_t m_buf[8192];
  size_t m_pos = 0, m_len = 0;
  uint64_t m_total = 0;
};

}  // namespace

bool HasPackageTrailer(const std::string& path) {
  // Any failure to open or read gives false. The magic is read from offset 8 of the last
  // kTrailerSize bytes.
  struct stat st{};
  const Result<UniqueFd> fd = OpenForReading(path, st);
  if (!fd) return false;
  uint8_t trailer[kTrailerSize];
  return uint64_t(st.st_size) >= kTrailerSize + kSaltSize &&
         ::pread(fd->Get(), trailer, kTrailerSize, st.st_size - off_t(kTrailerSize)) == ssize_t(kTrailerSize) &&
         GetU32(trailer + 8) == kPackageMagic;
}

struct CPackageReader::SharedKeystream {
  std::once_flag made;
  std::unique_ptr<CKeystream> keystream;
};

Result<CPackageReader> CPackageReader::Open(const std::string& path) {
  CPackageReader reader;
  // Made before Load, so that every reader Open returns can build its keystream.
  reader.m_keystream = std::make_shared<SharedKeystream>();
  if (Status loaded = reader.Load(path); !loaded) return loaded;
  return reader;
}

const CKeystream& CPackageReader::Keystream() const {
  // The first caller builds the keystream; concurrent callers wait until it is made.
  std::call_once(m_keystream->made, [this] {
    // No block is longer than the entry area, nor any block's stream beyond
    // it plus the extra byte; a package of small blocks makes little.
    const uint64_t first = uint64_t(m_prefixLength) + kSaltSize;
    // Load keeps m_indexOffset at or above first, so the zero branch is a guard only. If the salt
    // ends at 116 and the index starts at 1116, the area is 1000 and the keystream 1001 bytes,
    // capped at kMaxLength.
    const uint64_t area = m_indexOffset > first ? m_indexOffset - first : 0;
    m_keystream->keystream =
        std::make_unique<CKeystream>(m_key, size_t(std::min<uint64_t>(area + 1, CKeystream::kMaxLength)));
  });
  return *m_keystream->keystream;
}

Status CPackageReader::Damaged(std::string message) const {
  return Status::Failure(m_path, kErrorInvalidData, std::move(message));
}

Status CPackageReader::SeekTo(uint64_t offset) {
  if (const Result<uint64_t> moved = m_file->Seek(int64_t(offset), CFile::begin); !moved) {
    // Keeps the file's error number and message, but reports it under the package path.
    return Status::Failure(m_path, moved.error().error, moved.error().message);
  }
  return Status::Success();
}

Status CPackageReader::Load(const std::string& path) {
  m_path = path;
  struct stat st{};
  // Never waits on a FIFO; a block device is a package too.
  Result<UniqueFd> fd = OpenForReading(path, st, true);
  if (!fd) return fd.error();
  m_file = std::make_unique<CFile>();
  m_file->Adopt(fd->Release(), path);
  m_dev = st.st_dev;
  m_ino = st.st_ino;
  // st_size is 0 for a block device, so the end is found by seeking there.
  const off_t end = ::lseek(m_file->Handle(), 0, SEEK_END);
  if (end < 0) return Status::FromErrno(path, errno, "cannot find the end of the file");
  m_fileSize = uint64_t(end);
  if (m_fileSize < kTrailerSize + kSaltSize) return Damaged("too short to be a package (" + std::to_string(m_fileSize) + " bytes)");
  uint8_t trailer[kTrailerSize];
  if (Status at = SeekTo(m_fileSize - kTrailerSize); !at) return at;
  CFileSource source(*m_file);
  Result<size_t> got = source.Read(trailer, kTrailerSize);
  if (!got) return std::move(got).error();
  if (*got != kTrailerSize) return Damaged("cannot read the trailer");
  if (GetU32(trailer + 8) != kPackageMagic) return Damaged("no package trailer (the file does not end in \"9465\")");
  m_prefixLength = GetU32(trailer);
  m_indexOffset = GetU32(trailer + 4);
  // The index has to begin before the trailer.
  const uint64_t indexEndLimit = m_fileSize - kTrailerSize;
  if (uint64_t(m_prefixLength) + kSaltSize > indexEndLimit) {
    return Damaged("prefix length " + std::to_string(m_prefixLength) + " lies outside the file");
  }
  // The index must lie after the salt and before the trailer. With a prefix of 100 bytes it may
  // start no earlier than 100 + kSaltSize.
  if (m_indexOffset < uint64_t(m_prefixLength) + kSaltSize || m_indexOffset >= indexEndLimit) {
    return Damaged("index offset " + Hex(m_indexOffset) + " lies outside the package body");
  }
  return DeriveKey();
}

Status CPackageReader::DeriveKey() {
  MD5_CTX md5;
  MD5_Init(&md5);
  if (Status at = SeekTo(0); !at) return at;
  CFileSource source(*m_file);
  std::vector<uint8_t> chunk(65536);
  // The prefix is hashed from offset 0 in 64 KiB pieces. An empty prefix hashes nothing.
  uint64_t left = m_prefixLength;
  while (left > 0) {
    Result<size_t> got = source.Read(chunk.data(), size_t(std::min<uint64_t>(left, chunk.size())));
    if (!got) return std::move(got).error();
    // An empty read before the prefix is done ends the loop as damage rather than leaving it
    // spinning.
    if (*got == 0) return Damaged("cannot read the prefix");
    MD5_Update(&md5, chunk.data(), *got);
    left -= *got;
  }
  MD5_Final(m_key, &md5);
  // The source continues where the prefix ended, so these are the bytes that directly follow it.
  Result<size_t> got = source.Read(m_salt, kSaltSize);
  if (!got) return std::move(got).error();
  if (*got != kSaltSize) return Damaged("cannot read the salt");
  for (size_t i = 0; i < kKeySize; ++i) m_key[i] ^= m_salt[i];
  return Status::Success();
}

Result<std::string> CPackageReader::Identifier(const std::function<bool()>& cancelled) const {
  MD5_CTX md5;
  MD5_Init(&md5);
  std::vector<uint8_t> chunk(256 * 1024);
  // Hashes from just after the salt to the end of the file, including the index and the trailer,
  // and stops at the first empty read.
  for (uint64_t at = uint64_t(m_prefixLength) + kSaltSize;;) {
    if (cancelled && cancelled()) return Status::Failure(m_path, 0, "stopped");
    Result<size_t> got = ReadFullAt(Handle(), chunk.data(), chunk.size(), at, m_path);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    MD5_Update(&md5, chunk.data(), *got);
    at += *got;
  }
  uint8_t digest[16];
  MD5_Final(digest, &md5);
  return FormatPackageIdentifier(digest);
}

Status CPackageReader::ForEachRecord(const std::function<bool(const PackageRecord&)>& visit) {
  // A second reader of the same file, so blocks can be read while the index is.
  struct stat st{};
  Result<UniqueFd> fd = OpenForReading(m_path, st, true);
  if (!fd) return fd.error();
  CFile file;
  file.Adopt(fd->Release(), m_path);
  // Compared with the device and inode seen by Load, so the index read is of the same file the key
  // came from.
  if (st.st_dev != m_dev || st.st_ino != m_ino) return Damaged("the package was replaced while it was read");
  if (::lseek(file.Handle(), off_t(m_indexOffset), SEEK_SET) < 0) return Status::FromErrno(m_path, errno, "cannot seek to the index");
  CFileSource source(file);
  CBlockDecoder stream(source, m_key);
  if (Status started = stream.Start(); !started) return Damaged(started.message);
  IndexInput in(*this, stream);

  uint8_t header[kIndexHeaderSize];
  if (Status s = in.Get(header, sizeof header, "its header"); !s) return s;
  // Under a wrong key the decoded header will not match the salt.
  if (std::memcmp(header, m_salt, kSaltSize) != 0) {
    return Damaged("the index header does not begin with the salt (wrong key or damaged index)");
  }
  // One record reused for every name, so a long index costs no allocation
  // per record.
  PackageRecord rec;
  for (uint64_t n = 0;; ++n) {
    rec.name.clear();
    rec.size = 0;
    rec.modified = 0;
    bool tooLong = false;
    if (Status s = in.GetName(rec.name, kMaxNameUnits, tooLong); !s) return s;
    if (tooLong) return Damaged("record " + std::to_string(n) + " has a name longer than 32768 characters");
    // An empty name marks the end of the records.
    if (rec.name.empty()) break;  // the terminator
    uint8_t field[8];
    if (Status s = in.Get(field, 4, "a record offset"); !s) return s;
    rec.offset = GetU32(field);
    // A folder record holds only its offset; size and time stay at zero.
    rec.folder = rec.offset == kFolderOffset;
    if (!rec.folder) {
      if (Status s = in.Get(field, 8, "a record size"); !s) return s;
      // Low word first, then high word.
      rec.size = GetU32(field) | (uint64_t(GetU32(field + 4)) << 32);
      // The stored eight bytes are copied into the double as they are.
      if (Status s = in.Get(&rec.modified, 8, "a record time"); !s) return s;
    }
    // An early stop skips the end checks and leaves m_indexBlockLength unchanged.
    if (!visit(rec)) return Status::Success();
  }
  Result<bool> atEnd = in.AtEnd();
  if (!atEnd) return std::move(atEnd).error();
  if (!*atEnd) return Damaged("the index holds data after its terminator");
  if (stream.State() != CBlockDecoder::ReadState::kEnded) return Damaged("the index block is damaged after its terminator");
  if (!stream.ExtraByteIsZero()) return Damaged("the index block lacks its closing zero byte");
  m_indexBlockLength = stream.BlockLength();
  return Status::Success();
}

Result<BlockInfo> CPackageReader::ReadBlock(uint32_t offset, uint64_t next, uint64_t maxPlain,
                                            const BlockSink& sink) const {
  // Only offsets inside the entry area are accepted, between the salt's end and the index.
  if (offset < uint64_t(m_prefixLength) + kSaltSize || offset >= m_indexOffset) {
    return Damaged("block offset " + Hex(offset) + " lies outside the entry area");
  }
  // A block runs on to the end of the file for all the decoder knows, as a
  // damaged one may; reads stop once where the block should end and go on
  // only for a block that runs past it.
  std::unique_ptr<IByteSource> source;
  const CKeystream* keystream = &Keystream();
  // A block that spans at least one MiB, such as offset 0x1000 with next at 0x101000, gets the
  // read-ahead source, which reads through next + 1 to take in the extra byte. The single-offset
  // overload passes next equal to offset, so it always takes the positioned source.
  if (next >= offset + kReadAheadSpan) {
    source = std::make_unique<CReadAheadSource>(Handle(), m_path, *keystream, offset, next + 1, m_fileSize);
    // The read-ahead source deciphers the bytes itself, so the decoder must not apply the
    // keystream a second time.
    keystream = nullptr;  // deciphered by the source's thread
  } else {
    source = std::make_unique<CPositionedSource>(Handle(), m_path, offset, next, m_fileSize);
  }
  CBlockDecoder stream(*source, keystream);
  if (Status started = stream.Start(); !started) return Damaged(started.message);
  BlockInfo info;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    Result<size_t> got = stream.Read(buffer.data(), buffer.size());
    if (!got) return std::move(got).error();
    const size_t n = *got;
    if (n > 0) {
      info.plainSize += n;
      // The piece that crosses maxPlain is never handed to the sink.
      if (info.plainSize > maxPlain) return Damaged("the block at " + Hex(offset) + " holds more than its recorded size");
      if (Status taken = sink(buffer.data(), n); !taken) return taken;
    }
    // Reading goes on only while the decoder reports kOk; kEnded, a data error or a truncation
    // each end the loop.
    if (stream.State() != CBlockDecoder::ReadState::kOk) break;
  }
  switch (stream.State()) {
    case CBlockDecoder::ReadState::kDataError: return Damaged("the block at " + Hex(offset) + " is damaged (inflate failed)");
    case CBlockDecoder::ReadState::kTruncated: return Damaged("the block at " + Hex(offset) + " is cut short");
    default: break;
  }
  // Taken after decoding ends, so that the length covers the whole block.
  info.blockLength = stream.BlockLength();
  info.extraByteIsZero = stream.ExtraByteIsZero();
  return info;
}

}  // namespace qorv
