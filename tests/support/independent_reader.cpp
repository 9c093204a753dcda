/*
 * Decodes a package with raw zlib and OpenSSL MD5 and RC4 calls, as an independent check on the
 * program's own reader and writer. DecodePackage reads the 12-byte trailer for the prefix length
 * and index offset, takes the 16 salt bytes that follow the prefix, and XORs them with the MD5 of
 * the prefix to get the key. DecodeBlock then deciphers and inflates the index block and each file
 * block the index names. EncodeBlock does the reverse for one block. Every check is an EXPECT, so
 * a single decode reports all inconsistencies rather than stopping at the first.
 */
#include "support/independent_reader.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <zlib.h>

#include <cstring>

namespace qorv::test {
namespace {

// Little-endian read of the four bytes at `at`; for example, bytes 01 02 00 00 give 0x0201. The
// caller must leave four bytes after `at`.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Deciphers from `at` to the end with a fresh RC4 state and inflates one raw
// deflate stream. Returns the plain bytes; sets the compressed length and
// the deciphered byte after it.
std::string DecodeBlock(const std::string& file, size_t at, size_t end, const std::string& key, size_t* compressed,
                        uint8_t* extra) {
  // Deciphers all the way to `end` because the block's length is only known once inflate stops. A
  // fresh RC4 state per call matches blocks that are each enciphered from their own start.
  std::string cipher = file.substr(at, end - at);
  std::string plainIn(cipher.size(), '\0');
  RC4_KEY rc4;
  RC4_set_key(&rc4, 16, reinterpret_cast<const unsigned char*>(key.data()));
  RC4(&rc4, cipher.size(), reinterpret_cast<const unsigned char*>(cipher.data()),
      reinterpret_cast<unsigned char*>(plainIn.data()));
  // Negative window bits select raw deflate, with no zlib header or checksum.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(plainIn.data());
  z.avail_in = uInt(plainIn.size());
  std::string out;
  char buf[65536];
  int r;
  // Drains output 64 KiB at a time while inflate returns Z_OK. Z_STREAM_END means the deflate
  // stream ended properly; any other value is a failure.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  // total_in marks where the deflate stream ended, and the deciphered byte after it is the block's
  // extra byte. When the range holds no such byte, 0xEE is reported so the caller's zero check
  // fails.
  EXPECT_EQ(r, Z_STREAM_END) << "block at " << at << " does not inflate";
  *compressed = z.total_in;
  *extra = z.total_in < plainIn.size() ? static_cast<uint8_t>(plainIn[z.total_in]) : 0xEE;
  inflateEnd(&z);
  return out;
}

}  // namespace

std::string Md5(const std::string& bytes) {
  unsigned char d[16];
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  return std::string(reinterpret_cast<char*>(d), 16);
}

// Writes 16 bytes as uppercase hex, with dashes after bytes 4, 6, 8 and 10, giving groups of 10,
// 4, 4, 4 and 10 characters.
std::string FormatId(const std::string& digest) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    const auto b = static_cast<unsigned char>(digest[i]);
    s += hex[b >> 4];
    s += hex[b & 15];
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
  }
  return s;
}

std::string EncodeBlock(const std::string& plain, const std::string& key) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus slack lets the single Z_FINISH call complete.
  std::string compressed(deflateBound(&z, plain.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(compressed.data());
  z.avail_out = uInt(compressed.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  compressed.resize(z.total_out);
  deflateEnd(&z);
  // The zero byte is appended before enciphering, so it takes the keystream byte right after the
  // compressed data, which is where DecodeBlock looks for it.
  compressed += '\0';
  RC4_KEY rc4;
  RC4_set_key(&rc4, 16, reinterpret_cast<const unsigned char*>(key.data()));
  std::string out(compressed.size(), '\0');
  RC4(&rc4, compressed.size(), reinterpret_cast<const unsigned char*>(compressed.data()),
      reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

RawPackage DecodePackage(const std::string& file) {
  RawPackage pkg;
  // 28 bytes is the 12-byte trailer plus the 16-byte salt: the smallest file that can hold both,
  // with an empty prefix.
  if (file.size() < 28) {
    ADD_FAILURE() << "package of " << file.size() << " bytes is too short";
    return pkg;
  }
  // The trailer holds the prefix length, then the index offset, then a four-byte tag.
  const size_t trailer = file.size() - 12;
  EXPECT_EQ(file.substr(trailer + 8), "9465");
  pkg.prefixLength = U32(file, trailer);
  pkg.indexOffset = U32(file, trailer + 4);
  const size_t L = pkg.prefixLength;
  pkg.salt = file.substr(L, 16);
  const std::string digest = Md5(file.substr(0, L));
  pkg.key.resize(16);
  for (int i = 0; i < 16; ++i) pkg.key[i] = char(digest[i] ^ pkg.salt[i]);

  size_t compressed = 0;
  uint8_t extra = 0;
  // The index block is deciphered up to the trailer. Its length is the compressed length plus one
  // for the extra byte.
  pkg.indexPlain = DecodeBlock(file, pkg.indexOffset, trailer, pkg.key, &compressed, &extra);
  pkg.indexBlockLength = compressed + 1;
  EXPECT_EQ(extra, 0) << "index block lacks its zero byte";
  EXPECT_EQ(pkg.indexOffset + pkg.indexBlockLength, trailer) << "index does not end at the trailer";
  // 514 bytes is at least the 512-byte header plus the two-byte terminator.
  EXPECT_GE(pkg.indexPlain.size(), 514u);
  EXPECT_EQ(pkg.indexPlain.substr(0, 16), pkg.salt) << "index header does not start with the salt";

  // Records start after the 512-byte header. The first file block must sit directly after the
  // salt, at L + 16.
  size_t at = 512;
  size_t expectedOffset = L + 16;
  while (at + 2 <= pkg.indexPlain.size()) {
    RawRecord rec;
    // A name is read as UTF-16LE code units up to a zero unit.
    for (;;) {
      const char16_t c = char16_t(static_cast<unsigned char>(pkg.indexPlain[at]) |
                                  (static_cast<unsigned char>(pkg.indexPlain[at + 1]) << 8));
      at += 2;
      if (c == 0) break;
      rec.name += c;
    }
    // An empty name is the terminator that ends the records.
    if (rec.name.empty()) break;
    rec.offset = U32(pkg.indexPlain, at);
    at += 4;
    // An offset of 0xFFFFFFFF marks a folder, which has no size, time or block.
    rec.folder = rec.offset == 0xFFFFFFFF;
    if (!rec.folder) {
      // The size is stored low word first. The time is copied as the raw 8 bytes of a double.
      rec.size = U32(pkg.indexPlain, at) | (uint64_t(U32(pkg.indexPlain, at + 4)) << 32);
      std::memcpy(&rec.modified, pkg.indexPlain.data() + at + 8, 8);
      at += 16;
      EXPECT_EQ(rec.offset, expectedOffset) << "blocks are not back to back";
      // The block may run at most up to the index offset. expectedOffset then advances by the
      // block length, so any gap or overlap between blocks fails the next check.
      rec.content = DecodeBlock(file, rec.offset, pkg.indexOffset, pkg.key, &compressed, &rec.extraByte);
      rec.blockLength = compressed + 1;
      EXPECT_EQ(rec.extraByte, 0);
      EXPECT_EQ(rec.content.size(), rec.size);
      expectedOffset = rec.offset + rec.blockLength;
    }
    pkg.records.push_back(std::move(rec));
  }
  // The loop must stop exactly at the end of the index, just after the terminator.
  EXPECT_EQ(at, pkg.indexPlain.size()) << "index does not end with its terminator";
  EXPECT_EQ(pkg.indexOffset, expectedOffset) << "index does not follow the last block";
  // The identifier is the MD5 of everything after the prefix: salt, blocks, index and trailer.
  pkg.identifier = FormatId(Md5(file.substr(L + 16)));
  return pkg;
}

}  // namespace qorv::test
