#include "package/build/package_writer.h"

#include <openssl/md5.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "platform/win32_error.h"

namespace qorv {
namespace {

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool CPackageWriter::SystemRandom(uint8_t* buffer, size_t count) { return RAND_bytes(buffer, int(count)) == 1; }

CPackageWriter::CPackageWriter(CFile& out, RandomSource random)
    : m_file(out), m_random(random ? std::move(random) : RandomSource(SystemRandom)) {
  MD5_Init(&m_prefixMd5);
}

// The work buffer ends up holding what reading the prefix back in pieces of
// its size would leave in it, since the index header's filler comes from it.
void CPackageWriter::WritePrefix(const uint8_t* data, size_t count) {
  const uint64_t start = m_out.Written();
  m_out.Write(data, count);
  MD5_Update(&m_prefixMd5, data, count);
  if (data == m_work) return;  // already in place
  for (size_t done = 0; done < count;) {
    const size_t at = size_t((start + done) % kPrefixWorkBuffer);
    const size_t n = std::min(count - done, kPrefixWorkBuffer - at);
    std::memcpy(m_work + at, data + done, n);
    done += n;
  }
}

Status CPackageWriter::WriteLibraryPrefix() {
  if (!m_random(m_work, kPrefixWorkBuffer)) return Status::Failure(m_out.Path(), 0, kRandomFailed);
  const size_t length = (m_work[2046] + 256u * m_work[2047]) & 0x7FF;
  WritePrefix(m_work, length);
  return Status::Success();
}

// The prefix was hashed as it was written, so nothing is read back and the
// output may be a device.
Status CPackageWriter::DeriveKey() {
  m_nIndexOffset = 0;
  const uint64_t length = m_out.Written();
  if (length > kPackageLimit - kSaltSize) {
    return Status::FromError(m_out.Path(), kErrorArithmeticOverflow);
  }
  m_nPrefixLength = uint32_t(length);
  MD5_Final(m_key, &m_prefixMd5);
  m_dwMagic = kPackageMagic;

  if (!m_random(m_work, kSaltSize)) return Status::Failure(m_out.Path(), 0, kRandomFailed);
  m_out.Write(m_work, kSaltSize);
  m_out.StartDigest();
  for (size_t i = 0; i < kKeySize; ++i) m_key[i] ^= m_work[i];
  m_fileIndex.assign(reinterpret_cast<const char*>(m_work), kIndexHeaderSize);
  return Status::Success();
}

std::unique_ptr<CBlockEncoder> CPackageWriter::StartBlock() {
  auto encoder = std::make_unique<CBlockEncoder>(m_out, m_key);
  if (const Status started = encoder->Start(); !started) {
    ThrowSinkFailure(started);
  }
  return encoder;
}

void CPackageWriter::AppendName(std::u16string_view name) {
  std::string bytes;
  bytes.reserve(name.size() * 2 + 2);
  for (char16_t c : name) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  bytes.append(2, '\0');
  m_fileIndex += bytes;
}

void CPackageWriter::AppendU32(uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  m_fileIndex.append(reinterpret_cast<const char*>(b), 4);
}

void CPackageWriter::AddFolder(std::u16string_view name) {
  AppendName(name);
  AppendU32(kFolderOffset);
}

std::unique_ptr<CBlockEncoder> CPackageWriter::BeginFile(std::u16string_view name, uint64_t size, int64_t modifiedUnix) {
  AddFileRecord(name, size, modifiedUnix);
  return StartBlock();
}

void CPackageWriter::AddFileRecord(std::u16string_view name, uint64_t size, int64_t modifiedUnix) {
  const uint64_t offset = m_out.Written();
  AppendName(name);
  AppendU32(uint32_t(offset));
  // The size field is 64 bits wide, but readers take the low 32 only.
  AppendU32(uint32_t(size));
  AppendU32(0);
  const double modified = PackageTimeFromUnix(modifiedUnix);
  uint8_t b[8];
  std::memcpy(b, &modified, 8);  // IEEE 754, little-endian on every target we build for
  m_fileIndex.append(reinterpret_cast<const char*>(b), 8);
}

void CPackageWriter::WriteIndex() {
  m_fileIndex.append(2, '\0');  // the terminator
  m_nIndexOffset = uint32_t(m_out.Written());
  const std::unique_ptr<CBlockEncoder> encoder = StartBlock();
  // In pieces of 1 KiB, the pieces the compressor has always been fed.
  constexpr size_t kPiece = 1024;
  for (size_t at = 0; at < m_fileIndex.size(); at += kPiece) {
    encoder->Write(m_fileIndex.data() + at, std::min(kPiece, m_fileIndex.size() - at));
  }
  encoder->Finish();
  uint8_t trailer[kTrailerSize];
  PutU32(trailer, m_nPrefixLength);
  PutU32(trailer + 4, m_nIndexOffset);
  PutU32(trailer + 8, m_dwMagic);
  m_out.Write(trailer, sizeof trailer);
}

Result<std::string> CPackageWriter::ComputeIdentifier() {
  // Everything after the salt was written in one run, so its digest is ready.
  if (!m_out.FinishDigest(m_key)) {
    return Status::Failure(m_out.Path(), 0, "the package body was not written in one run");
  }
  return FormatPackageIdentifier(m_key);
}

}  // namespace qorv
