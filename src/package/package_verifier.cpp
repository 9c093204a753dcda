/*
 * Checks a package by walking its records in index order. Each file's block must start where the
 * previous one ended, inflate to its recorded size and end with a zero byte. After the walk, the
 * index must follow the last block and end where the trailer starts, and then the name-clash check
 * runs. CheckRecord carries the running offset in expected from call to call and counts files and
 * folders into the shared VerifyResult. The stop callback is asked before each record and for each
 * piece of each block.
 */
#include "package/package_verifier.h"

#include "package/display_path.h"
#include "package/name_clash_check.h"
#include "package/package_reader.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

// One record: a name after a backslash, and a file's block directly after
// the previous one, inflating to exactly its recorded size.
Status CheckRecord(CPackageReader& reader, const PackageRecord& rec, uint64_t& expected, VerifyResult& result,
                   const std::function<bool()>& stop) {
  // Checked for folders too, before they are counted.
  if (rec.name[0] != u'\\') return reader.Damaged("record \"" + DisplayPath(Utf16ToUtf8(rec.name)) + "\" does not begin with a backslash");
  // A folder has no block, so expected stays put and the next file must start where the last
  // file's block ended.
  if (rec.folder) {
    ++result.folders;
    return Status::Success();
  }
  const std::string name = DisplayPath(Utf16ToUtf8(rec.name));
  if (rec.offset != expected) {
    return reader.Damaged("the block of \"" + name + "\" starts at " + std::to_string(rec.offset) +
                          ", not directly after the previous block at " + std::to_string(expected));
  }
  // Any bit above the low 32 is set from 4,294,967,296 bytes on, so the recorded size must fit 32
  // bits.
  if (rec.size >> 32) return reader.Damaged("\"" + name + "\" records a size of 4 GiB or more");
  const Result<BlockInfo> block = reader.ReadBlock(rec.offset, rec.size, [&](const uint8_t*, size_t) {
    return stop && stop() ? Status::Failure(reader.Path(), 0, "stopped") : Status::Success();
  });
  if (!block) return block.error();
  if (block->plainSize != rec.size) {
    return reader.Damaged("\"" + name + "\" holds " + std::to_string(block->plainSize) + " bytes, its record says " +
                          std::to_string(rec.size));
  }
  if (!block->extraByteIsZero) return reader.Damaged("the block of \"" + name + "\" lacks its closing zero byte");
  // The stored block length, not plainSize, moves the offset the next file's block must start at.
  expected += block->blockLength;
  ++result.files;
  return Status::Success();
}

Status CheckPackage(const std::string& path, VerifyResult& result, const std::function<bool()>& stop) {
  Result<CPackageReader> opened = CPackageReader::Open(path);
  if (!opened) return opened.error();
  CPackageReader& reader = *opened;
  Result<std::string> identifier = reader.Identifier();
  if (!identifier) return identifier.error();
  result.identifier = *identifier;
  // The first block is expected 16 bytes past the prefix: a prefix of 100 bytes gives 116.
  uint64_t expected = uint64_t(reader.PrefixLength()) + 16;
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    problem = stop && stop() ? Status::Failure(reader.Path(), 0, "stopped")
                             : CheckRecord(reader, rec, expected, result, stop);
    return problem.ok();
  });
  // problem is tested before walked, so the record's own reason (or "stopped") is returned rather
  // than the status of the cut-short walk.
  if (!problem) return problem;
  if (!walked) return walked;
  if (reader.IndexOffset() != expected) {
    return reader.Damaged("the index starts at " + std::to_string(reader.IndexOffset()) +
                          ", not directly after the last block at " + std::to_string(expected));
  }
  // The trailer is the last 12 bytes: in a 1000-byte file the index block must end at 988.
  if (uint64_t(reader.IndexOffset()) + reader.IndexBlockLength() != reader.FileSize() - 12) {
    return reader.Damaged("the index block does not end where the trailer starts");
  }
  return CheckNameClashes(reader, stop);
}

}  // namespace

VerifyResult VerifyPackage(const std::string& path, const std::function<bool()>& stop) {
  VerifyResult result;
  Status checked;
  // One of the three doors where an exception from deep inside the codec
  // (running out of memory, say) becomes an answer.
  try {
    checked = CheckPackage(path, result, stop);
  } catch (const std::exception& e) {
    // Any std::exception becomes a failing status on the package path, so callers get a result
    // rather than an exception.
    checked = Status::Failure(path, 0, e.what());
  }
  result.status = std::move(checked);
  return result;
}

}  // namespace qorv
