#include "package/read/package_verifier.h"

#include <atomic>
#include <optional>
#include <thread>

#include "package/read/block_jobs.h"
#include "package/format/exception_door.h"
#include "package/names/display_path.h"
#include "package/names/path_length.h"
#include "package/read/name_clash_check.h"
#include "package/read/package_reader.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

Status Stopped(const CPackageReader& reader) { return Status::Failure(reader.Path(), 0, "stopped"); }

// A file's block as its record gives it, held until the next record says
// where the block after it starts.
struct FileBlock {
  uint32_t offset = 0;
  uint64_t size = 0;
  std::string name;  // as shown
  std::shared_ptr<IBlockOutput> output;
};

// Decodes one block on a worker: it inflates to exactly its recorded size,
// ends in its zero byte, and ends where the next block (or the index,
// when nextName is empty) starts.
Status CheckBlock(const CPackageReader& reader, const FileBlock& block, uint64_t next, const std::string& nextName,
                  const std::function<bool()>& stopping, const std::function<void(uint64_t)>& decoded) {
  const Result<BlockInfo> read = reader.ReadBlock(block.offset, next, block.size, [&](const uint8_t* p, size_t n) {
    if (stopping()) return Stopped(reader);
    if (decoded) decoded(n);
    return block.output ? block.output->Put(p, n) : Status::Success();
  });
  if (!read) return read.error();
  if (read->plainSize != block.size) {
    return reader.Damaged("\"" + block.name + "\" holds " + std::to_string(read->plainSize) + " bytes, its record says " +
                          std::to_string(block.size));
  }
  if (!read->extraByteIsZero) return reader.Damaged("the block of \"" + block.name + "\" lacks its closing zero byte");
  const uint64_t end = block.offset + read->blockLength;
  if (end == next) return block.output ? block.output->Finish() : Status::Success();
  if (nextName.empty()) {
    return reader.Damaged("the index starts at " + std::to_string(next) + ", not directly after the last block at " +
                          std::to_string(end));
  }
  return reader.Damaged("the block of \"" + nextName + "\" starts at " + std::to_string(next) +
                        ", not directly after the previous block at " + std::to_string(end));
}

// The identifier, computed on a thread of its own while the blocks are checked.
class IdentifierThread {
 public:
  IdentifierThread(const CPackageReader& reader, bool wanted) {
    if (wanted) m_thread = std::thread([this, &reader] { m_result = reader.Identifier([this] { return m_cancel.load(); }); });
  }
  ~IdentifierThread() { Join(); }
  void Cancel() { m_cancel = true; }
  // Waits for it; empty when not wanted.
  const std::optional<Result<std::string>>& Get() {
    Join();
    return m_result;
  }

 private:
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::atomic<bool> m_cancel{false};
  std::optional<Result<std::string>> m_result;
  std::thread m_thread;
};

// Walks the index on this thread and hands each file's block to the
// workers once the next record tells where it must end.
Status CheckRecords(CPackageReader& reader, VerifyResult& result, CSharedStop& stop, const VerifyOptions& options) {
  CBlockJobs jobs(options.jobs);
  const uint64_t first = uint64_t(reader.PrefixLength()) + 16;
  std::optional<FileBlock> held;
  auto handOver = [&](uint64_t next, std::string nextName) {
    jobs.Submit([&reader, &jobs, &stop, &options, block = std::move(*held), next, nextName = std::move(nextName)](uint64_t n) {
      return CheckBlock(reader, block, next, nextName, [&] { return jobs.Abandoned(n) || stop.Requested(); },
                        options.onDecoded);
    });
    held.reset();
  };
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    if (stop.Requested()) {
      problem = Stopped(reader);
      return false;
    }
    if (rec.name[0] != u'\\') {
      problem = reader.Damaged("record \"" + DisplayPath(Utf16ToUtf8(rec.name)) + "\" does not begin with a backslash");
      return false;
    }
    if (const std::optional<std::string> tooLong = PathTooLong(std::string_view(Utf16ToUtf8(rec.name)).substr(1))) {
      problem = reader.Damaged(*tooLong);
      return false;
    }
    if (rec.folder) {
      ++result.folders;
      return true;
    }
    std::string name = DisplayPath(Utf16ToUtf8(rec.name));
    if (held) {
      handOver(rec.offset, name);
    } else if (rec.offset != first) {
      problem = reader.Damaged("the block of \"" + name + "\" starts at " + std::to_string(rec.offset) +
                               ", not directly after the previous block at " + std::to_string(first));
      return false;
    }
    if (rec.size >> 32) {
      problem = reader.Damaged("\"" + name + "\" records a size of 4 GiB or more");
      return false;
    }
    held = FileBlock{rec.offset, rec.size, std::move(name), nullptr};
    if (options.output) {
      Result<std::shared_ptr<IBlockOutput>> made = options.output(rec, result.files);
      if (!made) {
        problem = made.error();
        return false;
      }
      held->output = std::move(*made);
    }
    ++result.files;
    return true;
  });
  if (problem.ok() && walked.ok()) {
    if (held) {
      handOver(reader.IndexOffset(), {});
    } else if (reader.IndexOffset() != first) {
      problem = reader.Damaged("the index starts at " + std::to_string(reader.IndexOffset()) +
                               ", not directly after the last block at " + std::to_string(first));
    }
  }
  if (stop.Requested()) jobs.CallOff();
  // A block handed over came earlier in the index than whatever stopped the
  // walk, so its failure is the one to tell.
  if (Status blocks = jobs.Finish(); !blocks) return blocks;
  if (stop.Requested()) return Stopped(reader);
  if (!problem) return problem;
  return walked;
}

Status CheckPackage(const std::string& path, VerifyResult& result, const VerifyOptions& options) {
  Result<CPackageReader> opened = CPackageReader::Open(path);
  if (!opened) return opened.error();
  CPackageReader& reader = *opened;
  CSharedStop stop(options.stop);
  IdentifierThread identifier(reader, options.identifier);
  Status checked = CheckRecords(reader, result, stop, options);
  if (checked.ok() && uint64_t(reader.IndexOffset()) + reader.IndexBlockLength() != reader.FileSize() - 12) {
    checked = reader.Damaged("the index block does not end where the trailer starts");
  }
  if (checked.ok()) checked = CheckNameClashes(reader, [&] { return stop.Requested(); });
  if (stop.Requested()) identifier.Cancel();
  if (const auto& id = identifier.Get(); id) {
    if (*id) {
      result.identifier = **id;
    } else if (!stop.Requested()) {
      return id->error();  // the body could not be read
    }
  }
  return checked;
}

}  // namespace

VerifyResult VerifyPackage(const std::string& path, const VerifyOptions& options) {
  VerifyResult result;
  // One of the three doors where an exception from deep inside the codec
  // (running out of memory, say) becomes an answer.
  result.status = RunAtDoor(path, [&] { return CheckPackage(path, result, options); });
  return result;
}

}  // namespace qorv
