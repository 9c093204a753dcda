// Packages put together piece by piece, including ones no build would
// write: records pointing anywhere, names of any kind, any index bytes.
// Shared by the tests and the fuzz targets, so it uses no test framework.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorv::test {

class CPackageComposer {
 public:
  // A package whose prefix is the given bytes.
  explicit CPackageComposer(std::string prefix = {});

  // Appends a well-formed block holding plain; returns its offset.
  uint32_t AddBlock(std::string_view plain);
  // The next block's offset.
  uint32_t NextOffset() const { return uint32_t(m_body.size()); }

  // The whole package: prefix, salt, blocks, then the index block made of
  // the 512-byte header and indexTail (records and terminator as given,
  // enciphered with the package key), then the trailer.
  std::string Finish(std::string_view indexTail) const;

  // One record as the index holds it; time in days since 1899-12-30.
  static std::string FileRecord(std::u16string_view name, uint32_t offset, uint64_t size, double modified = 45000.5);
  static std::string FolderRecord(std::u16string_view name);
  // The two zero bytes that end the records.
  static std::string Terminator() { return std::string(2, '\0'); }

 private:
  std::string EncodeBlock(std::string_view plain) const;

  std::string m_body;  // prefix, salt and blocks
  uint32_t m_prefixLength;
  uint8_t m_salt[16];
  uint8_t m_key[16];
};

}  // namespace qorv::test
