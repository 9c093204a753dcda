#include "package/package_verifier.h"

#include "package/package_reader.h"
#include "platform/unicode.h"

namespace qorv {

VerifyResult VerifyPackage(const std::string& path) {
  VerifyResult result;
  try {
    CPackageReader reader(path);
    result.identifier = reader.Identifier();
    uint64_t expected = uint64_t(reader.PrefixLength()) + 16;
    reader.ForEachRecord([&](const PackageRecord& rec) {
      const std::string name = Utf16ToUtf8(rec.name);
      if (rec.name[0] != u'\\') throw PackageError("record \"" + name + "\" does not begin with a backslash");
      if (rec.folder) {
        ++result.folders;
        return true;
      }
      if (rec.offset != expected) {
        throw PackageError("the block of \"" + name + "\" starts at " + std::to_string(rec.offset) +
                           ", not directly after the previous block at " + std::to_string(expected));
      }
      if (rec.size >> 32) throw PackageError("\"" + name + "\" records a size of 4 GiB or more");
      const BlockInfo block = reader.ReadBlock(rec.offset, rec.size, [](const uint8_t*, size_t) {});
      if (block.plainSize != rec.size) {
        throw PackageError("\"" + name + "\" holds " + std::to_string(block.plainSize) + " bytes, its record says " +
                           std::to_string(rec.size));
      }
      if (!block.extraByteIsZero) throw PackageError("the block of \"" + name + "\" lacks its closing zero byte");
      expected += block.blockLength;
      ++result.files;
      return true;
    });
    if (reader.IndexOffset() != expected) {
      throw PackageError("the index starts at " + std::to_string(reader.IndexOffset()) +
                         ", not directly after the last block at " + std::to_string(expected));
    }
    if (uint64_t(reader.IndexOffset()) + reader.IndexBlockLength() != reader.FileSize() - 12) {
      throw PackageError("the index block does not end where the trailer starts");
    }
    result.ok = true;
  } catch (const PackageError& e) {
    result.problem = e.what();
  } catch (const std::exception& e) {
    result.problem = e.what();
  }
  return result;
}

}  // namespace qorv
