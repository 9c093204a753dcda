#include "package/build/block_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/win32_error.h"

namespace qorv {
namespace {

// A temporary file without a name in folder; where O_TMPFILE is missing, a
// named one that is unlinked at once.
int OpenNamelessFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/.qorv-block.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// A chunk the writer took out of a block: it goes back to the budget when
// this ends, also when writing it out throws.
class TakenChunk {
 public:
  TakenChunk(CMemoryBudget& budget, std::unique_ptr<uint8_t[]> chunk) : m_budget(budget), m_chunk(std::move(chunk)) {}
  ~TakenChunk() { m_budget.GiveChunk(std::move(m_chunk)); }
  TakenChunk(const TakenChunk&) = delete;
  TakenChunk& operator=(const TakenChunk&) = delete;
  const uint8_t* Get() const { return m_chunk.get(); }

 private:
  CMemoryBudget& m_budget;
  std::unique_ptr<uint8_t[]> m_chunk;
};

}  // namespace

// Room for every chunk the limit allows, so giving one back never allocates.
CMemoryBudget::CMemoryBudget(uint64_t limit) : m_limit(limit) { m_spare.reserve(size_t(limit / kChunk)); }

std::unique_ptr<uint8_t[]> CMemoryBudget::TakeChunk() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_used + kChunk > m_limit) return nullptr;
    m_used += kChunk;
    if (!m_spare.empty()) {
      std::unique_ptr<uint8_t[]> chunk = std::move(m_spare.back());
      m_spare.pop_back();
      return chunk;
    }
  }
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunk]);
  if (!chunk) {
    // The budget gets its share back before the failure goes on, as the
    // allocation failure it is.
    std::lock_guard<std::mutex> lock(m_lock);
    m_used -= kChunk;
    throw std::bad_alloc();
  }
  return chunk;
}

void CMemoryBudget::GiveChunk(std::unique_ptr<uint8_t[]> chunk) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_used -= kChunk;
  m_spare.push_back(std::move(chunk));
}

uint64_t CMemoryBudget::Used() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_used;
}

CBlockBuffer::CBlockBuffer(CMemoryBudget& budget, std::string spillFolder)
    : m_budget(budget), m_spillFolder(std::move(spillFolder)) {}

CBlockBuffer::~CBlockBuffer() {
  GiveChunksBack();
  m_spill.Abort();
}

bool CBlockBuffer::Spilled() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_spill.IsOpen();
}

void CBlockBuffer::GiveChunksBack() {
  for (std::unique_ptr<uint8_t[]>& chunk : m_chunks)
    if (chunk) m_budget.GiveChunk(std::move(chunk));
}

Status CBlockBuffer::Put(const void* data, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    if (m_spill.IsOpen()) {
      if (Status wrote = m_spill.Write(p, count); !wrote) return wrote;
      m_size += count;
      return Status::Success();
    }
    const size_t used = size_t(m_size % kChunk);
    if (used == 0 && m_size == m_started * kChunk) {
      // A new chunk, or the temporary file once the budget is spent.
      if (Status next = NextChunk(); !next) return next;
      continue;
    }
    const size_t n = std::min(count, kChunk - used);
    std::memcpy(m_current + used, p, n);
    p += n;
    count -= n;
    m_size += n;
  }
  return Status::Success();
}

Status CBlockBuffer::NextChunk() {
  {
    // Room for the chunk before it is taken, so that storing it cannot fail
    // and leave it to be handed back.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_chunks.size() == m_chunks.capacity()) m_chunks.reserve(std::max<size_t>(8, 2 * m_chunks.size()));
  }
  std::unique_ptr<uint8_t[]> chunk = m_budget.TakeChunk();
  std::lock_guard<std::mutex> lock(m_lock);
  m_full = m_started;  // every chunk started so far is full now
  if (!chunk) return Spill();
  m_chunks.push_back(std::move(chunk));  // within the capacity reserved above
  m_current = m_chunks.back().get();
  ++m_started;
  return Status::Success();
}

// Called with the lock held, at a chunk boundary: every chunk still here is full.
Status CBlockBuffer::Spill() {
  const int fd = OpenNamelessFile(m_spillFolder);
  if (fd < 0) {
    return Status::FromError(m_spillFolder, Win32ErrorFromErrno(errno));
  }
  m_spill.Adopt(fd, m_spillFolder);
  for (size_t i = m_drained; i < m_chunks.size(); ++i) {
    if (Status wrote = m_spill.Write(m_chunks[i].get(), kChunk); !wrote) return wrote;
  }
  GiveChunksBack();
  m_current = nullptr;
  return Status::Success();
}

void CBlockBuffer::DrainFullChunks(IByteSink& out) {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_spill.IsOpen() && m_drained < m_full) {
    {
      const TakenChunk taken(m_budget, std::move(m_chunks[m_drained++]));
      lock.unlock();
      out.Write(taken.Get(), kChunk);
    }
    lock.lock();
  }
}

void CBlockBuffer::CopyTo(IByteSink& out) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_spill.IsOpen()) {
    for (size_t i = m_drained; i < m_chunks.size(); ++i) {
      const uint64_t start = uint64_t(i) * kChunk;
      out.Write(m_chunks[i].get(), size_t(std::min<uint64_t>(kChunk, m_size - start)));
    }
    return;
  }
  if (Result<uint64_t> rewound = m_spill.Seek(0, CFile::begin); !rewound) ThrowSinkFailure(std::move(rewound).error());
  std::vector<uint8_t> piece(kChunk);
  for (;;) {
    Result<size_t> got = m_spill.Read(piece.data(), piece.size());
    if (!got) ThrowSinkFailure(std::move(got).error());
    if (*got == 0) break;
    out.Write(piece.data(), *got);
  }
}

}  // namespace qorv
