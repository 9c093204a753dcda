// A second reader of the package layout, written straight from the format
// description with raw zlib and OpenSSL calls and sharing no code with the
// program's reader or writer. Tests hold packages up against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorv::test {

struct RawRecord {
  std::u16string name;
  bool folder = false;
  uint32_t offset = 0;
  uint64_t size = 0;
  double modified = 0;
  std::string content;     // inflated block, files only
  size_t blockLength = 0;  // compressed bytes plus the extra byte
  uint8_t extraByte = 0xFF;
};

struct RawPackage {
  uint32_t prefixLength = 0;
  uint32_t indexOffset = 0;
  std::string salt;
  std::string key;
  std::string indexPlain;
  size_t indexBlockLength = 0;
  std::vector<RawRecord> records;
  std::string identifier;
};

// Decodes a whole package held in memory; fails the current test (and
// returns what it has) on any inconsistency.
RawPackage DecodePackage(const std::string& bytes);

// One block as the format describes it: raw deflate at zlib's default level,
// memory level 8, default strategy; RC4 from a fresh state; then the
// enciphered zero byte.
std::string EncodeBlock(const std::string& plain, const std::string& key);

std::string Md5(const std::string& bytes);
std::string FormatId(const std::string& digest);

}  // namespace qorv::test
