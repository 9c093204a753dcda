// The finished bytes of one entry block while they wait for the writer: held
// in memory while a shared budget allows, else moved to a nameless temporary
// file, so the blocks waiting at any time never hold more memory than the
// budget whatever the file sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package/format/byte_stream.h"
#include "platform/file.h"

namespace qorv {

// The memory that all blocks of one build may hold together, handed out in
// chunks of kChunk bytes. Returned chunks are kept for the next block rather
// than freed, so a build faults its pages in once, not once per block; the
// chunks kept and the chunks in use never exceed the limit together.
class CMemoryBudget {
 public:
  static constexpr size_t kChunk = 256 * 1024;

  explicit CMemoryBudget(uint64_t limit);
  // A chunk of uninitialised memory, or null once the limit is reached.
  std::unique_ptr<uint8_t[]> TakeChunk();
  void GiveChunk(std::unique_ptr<uint8_t[]> chunk);
  uint64_t Used() const;

 private:
  const uint64_t m_limit;
  mutable std::mutex m_lock;
  uint64_t m_used = 0;
  std::vector<std::unique_ptr<uint8_t[]>> m_spare;
};

// One worker writes a block while the writer may already take its full
// chunks out (DrainFullChunks), so the block of the file the writer waits on
// goes to the package as it grows, and its memory back to the budget.
class CBlockBuffer final : public IByteSink {
 public:
  // spillFolder: where a block that outgrows the budget is kept, without a
  // name, so nothing is left behind whatever happens to the process.
  CBlockBuffer(CMemoryBudget& budget, std::string spillFolder);
  ~CBlockBuffer() override;
  CBlockBuffer(const CBlockBuffer&) = delete;
  CBlockBuffer& operator=(const CBlockBuffer&) = delete;

  // Fails when the temporary file cannot be made or written.
  Status Put(const void* data, size_t count) override;

  // While the block is still written: appends the chunks that are full and
  // not yet taken to out, and gives their memory back. A block that has
  // moved to its temporary file gives nothing more until it is finished.
  // A failure of out throws as its Write does.
  void DrainFullChunks(IByteSink& out);
  // Once the block is finished: appends what DrainFullChunks left to out.
  // Throws CSinkFailure when out fails or the temporary file cannot be read.
  void CopyTo(IByteSink& out);
  bool Spilled() const;

 private:
  static constexpr size_t kChunk = CMemoryBudget::kChunk;
  // Starts a new chunk once the current one is full, or moves the block to
  // its temporary file when the budget is spent; fails when that fails.
  Status NextChunk();
  Status Spill();
  void GiveChunksBack();

  CMemoryBudget& m_budget;
  std::string m_spillFolder;
  mutable std::mutex m_lock;  // the chunk list, m_full, m_drained and opening m_spill
  std::vector<std::unique_ptr<uint8_t[]>> m_chunks;  // the ones the writer took are null
  size_t m_full = 0;     // chunks that will not change any more
  size_t m_drained = 0;  // chunks the writer took; the temporary file holds what follows them
  // The worker's own: the chunk it fills, how many it started, bytes written.
  uint8_t* m_current = nullptr;
  size_t m_started = 0;
  uint64_t m_size = 0;
  CFile m_spill;
};

}  // namespace qorv
