#include "package/build/block_pool.h"

#include <malloc.h>
#include <openssl/rc4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "package/format/block_codec.h"
#include "package/build/cached_file.h"
#include "package/format/exception_door.h"
#include "package/format/piece_deflate.h"
#include "package/build/source_file.h"
#include "platform/fd.h"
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

// Reads exactly size bytes of source into room, which keeps its size for the
// next file; a file that ends sooner fails as it does when streamed.
Status ReadWholeFile(CFile& source, const std::string& path, uint64_t size, std::vector<uint8_t>& room) {
  if (room.size() < size) room.resize(size_t(size));
  qorv::Result<size_t> read = source.Read(room.data(), size_t(size));  // fewer only at the end
  if (!read) return std::move(read).error();
  if (*read < size) return Status::Failure(path, kErrorHandleEof, ShrunkSourceText(size, *read));
  return Status::Success();
}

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
      m_workerCount(workers ? workers : 1),
      m_piecesAhead(std::min(kMostPiecesAhead, kPiecesAheadPerWorker * m_workerCount)),
      m_budget(kMemoryPerWorker * (workers ? workers : 1)),
      m_results(m_paths.size()),
      m_sizes(m_paths.size()) {
  std::memcpy(m_key, key, kKeySize);
  KeepFreedMemoryForTheNextFile();
  // std::thread reports a thread the system would not start by throwing; the
  // workers already running are then ended before that goes on.
  StopUnlessStarted guard(*this);
  for (unsigned w = 0; w < (workers ? workers : 1); ++w) m_workers.emplace_back([this] { WorkerLoop(); });
  guard.started = true;
}

CBlockPool::~CBlockPool() { Stop(); }

void CBlockPool::KeepFreedMemoryForTheNextFile() {
  // A worker allocates and frees a few hundred KiB for every file (the
  // compressor, read buffers, a cache entry). With glibc's default trim
  // threshold, a worker's arena hands that back to the kernel after a file
  // and faults it in again for the next one: with the build cache on, that
  // cost 60 page faults a file and 75 % more CPU than deflating small files.
  // A few MiB kept per arena stops the churn and is returned at exit.
  static const bool set = [] { return mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory) == 1; }();
  (void)set;
}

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

// Workers stay until the stop or until every file was released: a file
// claimed last may still turn out to be pieced, and then it needs them all.
bool CBlockPool::Claim(Job& job) {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    if (m_stop || m_head == m_paths.size()) return false;
    SizeWindow(lock);
    if (TakeNextPiece(job)) return true;
    if (m_claimed < m_paths.size() && TakeNextInWindow(job.index)) {
      job.piece = Job::kWholeFile;
      return true;
    }
    m_workerWake.wait(lock);
  }
}

// A piece of the writer's own file first, then of the earliest pieced file
// after it, each within its bound of pieces not yet taken by the writer.
// Called with the lock held.
bool CBlockPool::TakeNextPiece(Job& job) {
  const size_t end = std::min(m_paths.size(), m_head + m_window);
  size_t laterAhead = 0, candidate = end;
  for (size_t i = m_head; i < end; ++i) {
    const BlockResult* r = m_results[i].get();
    if (!r || !r->state.pieced) continue;
    const size_t ahead = r->piecesClaimed - r->piecesTaken;
    const bool open = r->piecesClaimed < r->deflated.size();
    if (i == m_head) {
      if (open && ahead < m_piecesAhead) {
        candidate = i;
        break;
      }
      continue;
    }
    laterAhead += ahead;
    if (open && candidate == end) candidate = i;
  }
  if (candidate == end || (candidate != m_head && laterAhead >= m_workerCount)) return false;
  BlockResult& r = *m_results[candidate];
  job.index = candidate;
  job.piece = r.piecesClaimed++;
  job.size = r.state.size;
  job.fd = r.source.Handle();
  return true;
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
  Job job;
  WorkerRoom room;
  while (Claim(job)) {
    // The build worker's door on the pool's threads: a failed write deep in
    // the encoder or the block buffer, or a failed allocation, ends here as
    // the failure of the file or piece it broke off.
    const std::string& path = m_paths[job.index];
    if (job.piece != Job::kWholeFile) {
      // Every claimed piece ends done, failed or not, since the writer waits
      // for each in turn.
      DeflatedPiece piece;
      piece.bytes = SpareBytes();
      piece.failure = RunAtDoor(path, [&] { return DeflateOnePiece(job, room.pieceInput, piece); });
      FinishPiece(job, std::move(piece));
      continue;
    }
    BlockResult& result = *m_results[job.index];  // the slot lives until the writer releases it
    Status failed = RunAtDoor(path, [&] {
      Compress(job.index, result, room);
      return Status::Success();
    });
    if (failed) continue;
    // The writer waits for the opening first: a file that broke off before
    // it was opened fails as one that could not be opened.
    BlockState state = result.state;
    if (!state.opened) state.opened = state.openFailed = true;
    Fail(result, state, std::move(failed));
  }
}

// Reads the piece with the dictionary before it from the shared source at
// its offset and deflates it.
Status CBlockPool::DeflateOnePiece(const Job& job, std::vector<uint8_t>& input, DeflatedPiece& piece) {
  const std::string& path = m_paths[job.index];
  const size_t dictionary = PieceDictionaryLength(job.piece);
  const size_t length = PieceLength(job.size, job.piece);
  const uint64_t from = PieceStart(job.piece) - dictionary;
  input.resize(dictionary + length);
  size_t got = 0;
  qorv::Result<size_t> read = ReadFullAt(job.fd, input.data(), input.size(), from, path, &got);
  piece.readTo = from + got;
  if (!read) return std::move(read).error();
  if (got < input.size()) return Status::Failure(path, kErrorHandleEof, ShrunkSourceText(job.size, from + got));
  if (Status made = DeflatePiece(input.data(), dictionary, length, job.piece + 1 == PieceCount(job.size), piece.bytes);
      !made) {
    return Status::Failure(path, made.error, made.message);
  }
  if (const CCachedFile* cached = m_results[job.index]->cached.get();
      cached && !cached->PieceUnchanged(job.piece, input.data() + dictionary, length)) {
    m_results[job.index]->changedSinceDigest = true;
  }
  return Status::Success();
}

PieceBytes CBlockPool::SpareBytes() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_spareBytes.empty()) return {};
  PieceBytes bytes = std::move(m_spareBytes.back());
  m_spareBytes.pop_back();
  return bytes;
}

void CBlockPool::FinishPiece(const Job& job, DeflatedPiece piece) {
  piece.done = true;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_results[job.index]->deflated[job.piece] = std::move(piece);
  }
  m_writerWake.notify_all();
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

void CBlockPool::Compress(size_t index, BlockResult& result, WorkerRoom& room) {
  const std::string& path = m_paths[index];
  BlockState state;
  // The worker's own until the opening is published; then, for a pieced
  // file, the pieces' workers read it.
  CFile& source = result.source;
  struct stat st{};
  Status opened = OpenSourceFile(path, source, st);
  for (const ForbiddenFile& f : m_forbidden) {
    if (opened && st.st_dev == f.dev && st.st_ino == f.ino) {
      opened = Status::Failure(path, kErrorSharingViolation, Win32ErrorText(kErrorSharingViolation));
    }
  }
  state.opened = true;
  if (!opened) {
    state.openFailed = state.finished = true;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      result.failure = std::move(opened);
    }
    Publish(index, state);
    return;
  }
  state.size = uint64_t(st.st_size);
  state.modified = int64_t(st.st_mtim.tv_sec);
  if (state.size > kPackageLimit) state.finished = true;  // refused by the writer; not worth reading
  if (!state.finished && IsPieced(state.size)) return ShareOutOrCopyCached(index, result, state, room);
  if (!state.finished) {
    auto made = std::make_unique<CBlockBuffer>(m_budget, m_spillFolder);
    std::lock_guard<std::mutex> lock(m_lock);
    result.block = std::move(made);
  }
  if (!Publish(index, state) || state.finished) return;

  // A file the cache may hold is read whole once: its digest finds the
  // entry, which is only enciphered; on a miss those same bytes are deflated
  // and stored, so an entry always holds what was digested.
  std::unique_ptr<CCachedFile> cached;
  const uint8_t* held = nullptr;
  if (CCachedFile::Worthwhile(m_cache, state.size)) {
    if (Status read = ReadWholeFile(source, path, state.size, room.plain); !read) {
      return Fail(result, state, std::move(read));
    }
    held = room.plain.data();
    cached = std::make_unique<CCachedFile>(*m_cache, state.size);
    cached->Digest(held);
    if (std::unique_ptr<CCacheEntryReader> entry = cached->Find(&room.stored)) {
      return CopyCached(index, result, state, *entry);
    }
  }
  CBlockBuffer& block = *result.block;  // the slot keeps it until the writer releases it
  CBlockEncoder stream(block, m_key, &room.deflater);
  if (cached) stream.SetDeflateTap(cached->Tap());
  if (const Status started = stream.Start(); !started) {
    Fail(result, state, Status::Failure(path, started.error, started.message));
    return;
  }
  // Exactly the recorded size goes in: a file that grows meanwhile is cut
  // there, one that shrinks fails, so no block ever differs from its record.
  // A read spans several whole pieces to save system calls; each piece is
  // still compressed and reported on its own, so the log's pieces do not
  // depend on the size of a read.
  std::vector<uint8_t> buffer(held ? 0 : kPiecesPerRead * kPiece);
  while (state.bytesRead < state.size) {
    const size_t want = size_t(std::min<uint64_t>(kPiecesPerRead * kPiece, state.size - state.bytesRead));
    const uint8_t* data = held ? held + state.bytesRead : buffer.data();
    size_t got = want;
    if (!held) {
      qorv::Result<size_t> read = source.Read(buffer.data(), want);
      if (!read) {
        stream.Abort();
        Fail(result, state, std::move(read).error());
        return;
      }
      got = *read;
    }
    if (got == 0) {
      stream.Abort();
      Fail(result, state, Status::Failure(path, kErrorHandleEof, ShrunkSourceText(state.size, state.bytesRead)));
      return;
    }
    for (size_t at = 0; at < got; at += kPiece) {
      const size_t n = std::min(kPiece, got - at);
      stream.Write(data + at, n);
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

void CBlockPool::ShareOutOrCopyCached(size_t index, BlockResult& result, BlockState state, WorkerRoom& room) {
  // The digest comes before the opening is published, since a hit is
  // enciphered by this worker as one block while a miss is shared out.
  std::unique_ptr<CCachedFile> cached;
  if (CCachedFile::Worthwhile(m_cache, state.size)) {
    cached = std::make_unique<CCachedFile>(*m_cache, state.size);
    if (Status digested = cached->Digest(result.source); !digested) return Fail(result, state, std::move(digested));
    if (std::unique_ptr<CCacheEntryReader> entry = cached->Find(&room.stored)) {
      auto made = std::make_unique<CBlockBuffer>(m_budget, m_spillFolder);
      {
        std::lock_guard<std::mutex> lock(m_lock);
        result.block = std::move(made);
      }
      if (!Publish(index, state)) return;
      return CopyCached(index, result, state, *entry);
    }
  }
  // The pieces are for any worker to take, this one included.
  state.pieced = true;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    result.deflated.resize(PieceCount(state.size));
    result.cached = std::move(cached);
  }
  if (Publish(index, state)) m_workerWake.notify_all();
}

void CBlockPool::CopyCached(size_t index, BlockResult& result, BlockState state, CCacheEntryReader& entry) {
  CStoredBlockEncoder stream(*result.block, m_key);
  const uint64_t stored = entry.StoredSize();
  const uint64_t pieces = (state.size + kPiece - 1) / kPiece;
  std::vector<uint8_t> buffer(kPiecesPerRead * kPiece);
  for (uint64_t done = 0; done < stored;) {
    qorv::Result<std::span<const uint8_t>> read = entry.Next(buffer.data(), buffer.size());
    if (!read) return Fail(result, state, std::move(read).error());
    stream.Write(read->data(), read->size());
    done += read->size();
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

DeflatedPiece& CBlockPool::WaitPiece(size_t i, size_t k) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_writerWake.wait(lock, [&] { return m_results[i]->deflated[k].done; });
  return m_results[i]->deflated[k];
}

void CBlockPool::TakePiece(size_t i, size_t k) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    DeflatedPiece& piece = m_results[i]->deflated[k];
    // No more spares than pieces may be under way at once.
    if (m_spareBytes.size() < m_piecesAhead + m_workerCount) m_spareBytes.push_back(std::move(piece.bytes));
    piece = DeflatedPiece();
    ++m_results[i]->piecesTaken;
  }
  m_workerWake.notify_all();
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
