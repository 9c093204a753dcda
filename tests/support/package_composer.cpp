/*
 * Builds package bytes with the program's own block encoder. The constructor derives the key from
 * the MD5 of the prefix XORed with a fixed salt, and appends the salt. AddBlock then appends
 * blocks back to back, and Finish appends the index block and trailer to a copy of the body. The
 * record helpers produce raw index bytes that the caller joins into indexTail, so records can
 * point anywhere.
 */
#include "support/package_composer.h"

#include <openssl/md5.h>

#include <cstring>

#include "package/format/package_format.h"
#include "package/format/block_codec.h"

namespace qorv::test {
namespace {

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}

// Writes the name as UTF-16LE, then two zero bytes that end it.
std::string NameBytes(std::u16string_view name) {
  std::string out;
  for (char16_t c : name) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  out.append(2, '\0');
  return out;
}

}  // namespace

CPackageComposer::CPackageComposer(std::string prefix) : m_body(std::move(prefix)), m_prefixLength(uint32_t(m_body.size())) {
  MD5(reinterpret_cast<const uint8_t*>(m_body.data()), m_body.size(), m_key);
  for (size_t i = 0; i < kSaltSize; ++i) {
    // A fixed salt makes the same prefix give the same package bytes on every run.
    m_salt[i] = uint8_t(0xA5 ^ (i * 29));
    m_key[i] ^= m_salt[i];
  }
  m_body.append(reinterpret_cast<const char*>(m_salt), kSaltSize);
}

std::string CPackageComposer::EncodeBlock(std::string_view plain) const {
  std::string block;
  CStringSink sink(block);
  CBlockEncoder encoder(sink, m_key);
  // If the encoder cannot start, the result is empty, so AddBlock appends nothing.
  if (!encoder.Start()) return {};
  encoder.Write(plain.data(), plain.size());
  encoder.Finish();
  return block;
}

uint32_t CPackageComposer::AddBlock(std::string_view plain) {
  const uint32_t offset = NextOffset();
  m_body += EncodeBlock(plain);
  return offset;
}

std::string CPackageComposer::Finish(std::string_view indexTail) const {
  // The index header is the salt, padded with zeros to kIndexHeaderSize.
  std::string index(reinterpret_cast<const char*>(m_salt), kSaltSize);
  index.resize(kIndexHeaderSize, '\0');
  index += indexTail;
  std::string package = m_body;
  // The index offset is where the index block begins, right after the last block added.
  const uint32_t indexOffset = uint32_t(package.size());
  package += EncodeBlock(index);
  PutU32(package, m_prefixLength);
  PutU32(package, indexOffset);
  PutU32(package, kPackageMagic);
  return package;
}

std::string CPackageComposer::FileRecord(std::u16string_view name, uint32_t offset, uint64_t size, double modified) {
  std::string out = NameBytes(name);
  PutU32(out, offset);
  // The size is stored as two 32-bit halves, low first.
  PutU32(out, uint32_t(size));
  PutU32(out, uint32_t(size >> 32));
  char time[8];
  std::memcpy(time, &modified, 8);
  out.append(time, 8);
  return out;
}

std::string CPackageComposer::FolderRecord(std::u16string_view name) {
  std::string out = NameBytes(name);
  PutU32(out, kFolderOffset);
  return out;
}

}  // namespace qorv::test
