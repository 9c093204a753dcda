#include "package/block_pool.h"

#include <openssl/rc4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "package/block_codec.h"
#include "package/cached_file.h"
#include "package/source_file.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Blocks waiting for the writer hold at most this much memory per worker;
// beyond it they move to temporary files.
constexpr uint64_t kMemoryPerWorker = 16ull << 20;
// The writer waits only on the oldest file and is woken for it every few
// pieces, not for each one: every wake-up takes a core from a worker. It
// catches up on the pieces it slept through, so its log is the same, and a
// Cancel is still seen within this many pieces.
constexpr size_t kPiecesPerWake = 8;
// How many pieces one read of a source brings in.
constexpr size_t kPiecesPerRead = 6;

}  // namespace

// Stops the pool when it goes out of scope before all its workers started.
struct CBlockPool::StopUnlessStarted {
  explicit StopUnlessStarted(CBlockPool& pool) : pool(pool) {}
  ~StopUnlessStarted() {
    if (!started) pool.Stop();
  }
  StopUnlessStarted(const StopUnlessStarted&) = delete;
  StopUnlessStarted& operator=(const StopUnlessStarted&) = delete;
  CBlockPool& pool;
  bool started = false;
};

CBlockPool::CBlockPool(std::vector<std::string> paths, const uint8_t (&key)[kKeySize], unsigned workers,
                       std::string spillFolder, std::vector<ForbiddenFile> forbidden, PoolWatch watch,
                       CBlockCache* cache)
    : m_paths(std::move(paths)),
      m_spillFolder(std::move(spillFolder)),
      m_forbidden(std::move(forbidden)),
      m_watch(std::move(watch)),
      m_cache(cache),
      m_window(std::min(kMostAhead, kAheadPerWorker * (workers ? workers : 1))),
      m_budget(kMemoryPerWorker * (workers ? workers : 1)),
      m_results(m_paths.size()),
      m_sizes(m_paths.size()) {
  std::memcpy(m_key, key, kKeySize);
  // std::thread reports a thread the system would not start by throwing; the
  // workers already running are then ended before that goes on.
  StopUnlessStarted guard(*this);
  for (unsigned w = 0; w < (workers ? workers : 1); ++w) m_workers.emplace_back([this] { WorkerLoop(); });
  guard.started = true;
}

CBlockPool::~CBlockPool() { Stop(); }

void CBlockPool::Stop() {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    first = !m_stop;
    m_stop = true;
  }
  if (first && m_watch.stopping) m_watch.stopping();
  m_workerWake.notify_all();
  for (std::thread& t : m_workers)
    if (t.joinable()) t.join();
  m_workers.clear();
}

bool CBlockPool::Claim(size_t& index) {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    if (m_stop || m_claimed == m_paths.size()) return false;
    SizeWindow(lock);
    if (TakeNextInWindow(index)) return true;
    m_workerWake.wait(lock);
  }
}

void CBlockPool::SizeWindow(std::unique_lock<std::mutex>& lock) {
  const size_t from = m_sized, to = std::min(m_paths.size(), m_head + m_window);
  if (m_sizing || from >= to) return;
  m_sizing = true;
  lock.unlock();
  // A file that cannot be looked at now counts as empty; opening it later
  // gives the error the writer reports.
  std::vector<uint64_t> sizes(to - from);
  for (size_t i = from; i < to; ++i) {
    struct stat st{};
    if (::stat(m_paths[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes[i - from] = uint64_t(st.st_size);
  }
  lock.lock();
  std::copy(sizes.begin(), sizes.end(), m_sizes.begin() + std::ptrdiff_t(from));
  m_sized = to;
  m_sizing = false;
  m_workerWake.notify_all();  // others may be waiting for these sizes
}

bool CBlockPool::TakeNextInWindow(size_t& index) {
  const size_t end = std::min(m_sized, m_head + m_window);
  bool found = false;
  for (size_t i = m_head; i < end; ++i) {
    if (m_results[i] || (found && m_sizes[i] <= m_sizes[index])) continue;
    index = i;
    found = true;
    if (i == m_head) break;  // the writer's own file goes first
  }
  if (!found) return false;
  m_results[index] = std::make_unique<BlockResult>();
  ++m_claimed;
  return true;
}

void CBlockPool::WorkerLoop() {
  size_t index = 0;
  while (Claim(index)) {
    BlockResult& result = *m_results[index];  // the slot lives until the writer releases it
    // Part of one of the doors of the package code, the build worker's run:
    // a failed write deep in the encoder or the block buffer ends here.
    try {
      Compress(index, result);
    } catch (const CSinkFailure& e) {
      Fail(result, result.state, e.GetStatus());
    } catch (const std::exception& e) {
      Fail(result, result.state, Status::Failure(m_paths[index], 0, e.what()));
    }
  }
}

bool CBlockPool::Publish(size_t index, const BlockState& state) {
  bool stopping = false, wake = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_results[index]->state = state;
    stopping = m_stop;
    wake = index == m_head && state.pieces % kPiecesPerWake == 0;
  }
  if (m_watch.piece) m_watch.piece(index, state.pieces, stopping);
  if (stopping) return false;
  if (wake) m_writerWake.notify_all();
  return true;
}

void CBlockPool::Fail(BlockResult& result, const BlockState& state, Status failure) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    result.failure = std::move(failure);
    result.state = state;
    result.state.finished = true;
  }
  m_writerWake.notify_all();
}

void CBlockPool::Compress(size_t index, BlockResult& result) {
  const std::string& path = m_paths[index];
  BlockState state;
  CFile source;
  struct stat st{};
  if (const Status opened = OpenSourceFile(path, source, st); !opened) {
    state.openError = opened.error;
  } else {
    for (const ForbiddenFile& f : m_forbidden)
      if (st.st_dev == f.dev && st.st_ino == f.ino) state.openError = kErrorSharingViolation;
  }
  state.opened = true;
  if (state.openError != 0) {
    state.finished = true;
    Publish(index, state);
    return;
  }
  state.size = uint64_t(st.st_size);
  state.modified = int64_t(st.st_mtim.tv_sec);
  if (state.size > kPackageLimit) state.finished = true;  // refused by the writer; not worth reading
  if (!state.finished) {
    auto made = std::make_unique<CBlockBuffer>(m_budget, m_spillFolder);
    std::lock_guard<std::mutex> lock(m_lock);
    result.block = std::move(made);
  }
  if (!Publish(index, state) || state.finished) return;

  // A file the cache holds is only enciphered; one it misses is stored as it is deflated.
  std::unique_ptr<CCachedFile> cached;
  if (CCachedFile::Worthwhile(m_cache, state.size)) {
    cached = std::make_unique<CCachedFile>(*m_cache, state.size);
    if (Status digested = cached->Digest(source); !digested) return Fail(result, state, std::move(digested));
    if (std::unique_ptr<CCacheEntryReader> entry = cached->Find()) return CopyCached(index, result, state, *entry);
  }
  CBlockBuffer& block = *result.block;  // the slot keeps it until the writer releases it
  CBlockEncoder stream(block, m_key);
  if (cached) stream.SetDeflateTap(cached->Tap());
  if (const Status started = stream.Start(); !started) {
    Fail(result, state, Status::Failure(path, started.error, started.message));
    return;
  }
  // Exactly the recorded size goes in, as with one worker: a file that grows
  // meanwhile is cut there, one that shrinks fails. A read spans several
  // whole pieces to save system calls; each piece is still compressed and
  // reported on its own, so the pieces are those of one worker.
  std::vector<uint8_t> buffer(kPiecesPerRead * kPiece);
  while (state.bytesRead < state.size) {
    const size_t want = size_t(std::min<uint64_t>(buffer.size(), state.size - state.bytesRead));
    qorv::Result<size_t> read = source.Read(buffer.data(), want);
    if (!read) {
      stream.Abort();
      Fail(result, state, std::move(read).error());
      return;
    }
    const size_t got = *read;
    if (got == 0) {
      stream.Abort();
      Fail(result, state, Status::Failure(path, kErrorHandleEof, ShrunkSourceText(state.size, state.bytesRead)));
      return;
    }
    for (size_t at = 0; at < got; at += kPiece) {
      const size_t n = std::min(kPiece, got - at);
      stream.Write(buffer.data() + at, n);
      if (cached) cached->NotePlain(buffer.data() + at, n);
      ++state.pieces;
      state.bytesRead += n;
      if (!Publish(index, state)) {
        stream.Abort();
        return;
      }
    }
  }
  if (Status closed = source.Close(); !closed) {
    stream.Abort();
    Fail(result, state, std::move(closed));
    return;
  }
  stream.Finish();
  if (cached) cached->Commit();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    result.state = state;
    result.state.finished = true;
  }
  m_writerWake.notify_all();
}

void CBlockPool::CopyCached(size_t index, BlockResult& result, BlockState state, CCacheEntryReader& entry) {
  CStoredBlockEncoder stream(*result.block, m_key);
  const uint64_t stored = entry.StoredSize();
  const uint64_t pieces = (state.size + kPiece - 1) / kPiece;
  std::vector<uint8_t> buffer(kPiecesPerRead * kPiece);
  for (uint64_t done = 0; done < stored;) {
    qorv::Result<size_t> read = entry.Read(buffer.data(), buffer.size());
    if (!read) return Fail(result, state, std::move(read).error());
    stream.Write(buffer.data(), *read);
    done += *read;
    for (const uint64_t reached = done * pieces / stored; state.pieces < reached;) {
      ++state.pieces;
      state.bytesRead = std::min<uint64_t>(state.size, uint64_t(state.pieces) * kPiece);
      if (!Publish(index, state)) return;
    }
  }
  if (Status whole = entry.ReadWhole(); !whole) return Fail(result, state, std::move(whole));
  stream.Finish();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    result.state = state;
    result.state.finished = true;
  }
  m_writerWake.notify_all();
}

template <typename Ready>
BlockState CBlockPool::WaitFor(size_t i, Ready ready) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_writerWake.wait(lock, [&] { return m_results[i] && ready(m_results[i]->state); });
  return m_results[i]->state;
}

BlockState CBlockPool::WaitOpened(size_t i) {
  return WaitFor(i, [](const BlockState& s) { return s.opened; });
}

BlockState CBlockPool::WaitPieces(size_t i, size_t seen) {
  return WaitFor(i, [seen](const BlockState& s) { return s.finished || s.pieces > seen; });
}

void CBlockPool::Release(size_t i) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_results[i].reset();
    m_head = i + 1;
  }
  m_workerWake.notify_all();
}

}  // namespace qorv
