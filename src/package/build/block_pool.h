// Workers that read, compress and encipher whole source files into entry
// blocks ahead of the one writer, which takes them strictly in list order:
// every build copies its files here, with one worker or several. Each block
// is an independent deflate and RC4 stream under the package key, so a block
// is byte for byte the same whichever worker made it and when. A big file
// (piece_deflate.h) is shared out instead: any worker deflates any of its
// pieces, and the writer enciphers them in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "package/build/block_buffer.h"
#include "package/build/cached_file.h"
#include "package/format/block_codec.h"
#include "package/format/package_format.h"
#include "package/format/piece_deflate.h"

namespace qorv {

// Files the build must refuse to read: the package it replaces and the
// temporary it writes.
struct ForbiddenFile {
  uint64_t dev = 0, ino = 0;
};

// A source that ends before the size it had when it was opened.
inline std::string ShrunkSourceText(uint64_t recorded, uint64_t read) {
  return "The file became shorter while it was packed: its size was " + std::to_string(recorded) +
         " bytes, only " + std::to_string(read) + " could be read";
}

// How far a worker has come with one file; copied out under the pool's lock.
struct BlockState {
  bool opened = false;      // size and modified are set, or openFailed
  bool finished = false;    // no more pieces will come; the result is final
  bool openFailed = false;  // the file could not be opened: the result's failure says why
  uint64_t size = 0;
  int64_t modified = 0;
  size_t pieces = 0;       // 10 KiB pieces read and compressed so far
  uint64_t bytesRead = 0;
  // The file is big enough to be deflated in pieces (piece_deflate.h) on
  // several workers; the writer takes them with WaitPiece, not WaitPieces.
  bool pieced = false;
};

// One piece of a pieced file as a worker left it for the writer.
struct DeflatedPiece {
  bool done = false;            // bytes or failure is final
  PieceBytes bytes;             // deflated, not yet enciphered
  Status failure;               // the piece could not be read or deflated
  uint64_t readTo = 0;          // on failure: how far the file could be read
};

// What a worker made of one file.
struct BlockResult {
  BlockState state;
  // Set before the opening is published; the writer may drain it while it
  // grows, and it is whole once finished without failure.
  std::unique_ptr<CBlockBuffer> block;
  Status failure;  // what went wrong, the opening included; ok while nothing did
  // The source; for a pieced file the workers read it at the pieces' offsets,
  // and its pieces, each emptied once the writer took it.
  CFile source;
  std::vector<DeflatedPiece> deflated;
  size_t piecesClaimed = 0;
  size_t piecesTaken = 0;
  // A pieced file the cache missed: the writer stores its deflated bytes
  // as it enciphers them, unless a piece's worker found the file changed
  // since it was digested.
  std::unique_ptr<CCachedFile> cached;
  std::atomic<bool> changedSinceDigest{false};
};

// Lets a test see the workers at fixed points; a build never sets it. Each
// call runs without the pool's lock held.
struct PoolWatch {
  // On a worker, once it has opened the file at index (pieces 0) and after
  // each 10 KiB piece it compressed, with whether the pool was stopping by then.
  std::function<void(size_t index, size_t pieces, bool stopping)> piece;
  // On the stopping thread, once the stop is set and before the workers are joined.
  std::function<void()> stopping;
};

// Workers take files in any order within a window of the writer's position:
// a piece of the writer's own big file first, then the file the writer
// waits for, then a piece of a big file after it, else the largest file.
// Whole files: the file the writer waits for first, so it never waits on a file nobody
// has started, else the largest, so that a big file late in the list does
// not start last and leave the other workers idle at the end. The writer
// still takes the blocks in list order.
class CBlockCache;
class CCacheEntryReader;

class CBlockPool {
 public:
  static constexpr size_t kPiece = 10240;
  // How many files the workers may run ahead of the writer, per worker, and
  // in all: every claim looks through that many files.
  static constexpr size_t kAheadPerWorker = 8;
  static constexpr size_t kMostAhead = 1024;
  // How many pieces of big files may be deflated and not yet taken by the
  // writer: of the writer's own file, per worker and in all, and of the
  // files after it together, per worker. This bounds their memory.
  static constexpr size_t kPiecesAheadPerWorker = 3;
  static constexpr size_t kMostPiecesAhead = 32;

  CBlockPool(std::vector<std::string> paths, const uint8_t (&key)[kKeySize], unsigned workers,
             std::string spillFolder, std::vector<ForbiddenFile> forbidden, PoolWatch watch = {},
             CBlockCache* cache = nullptr);
  ~CBlockPool();
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  // The writer's side, for the file at index i of the list, which must be
  // the oldest one not yet released.
  // Waits until the file was opened or failed to open.
  BlockState WaitOpened(size_t i);
  // Waits until more than seen pieces are done or the file is finished.
  BlockState WaitPieces(size_t i, size_t seen);
  // The file's result: its block may be drained from WaitOpened on (when
  // the opening did not fail), the rest once WaitPieces reports it finished.
  BlockResult& Result(size_t i) { return *m_results[i]; }
  // A pieced file's piece k, once a worker finished it; the writer takes
  // the pieces in order and says so with TakePiece.
  DeflatedPiece& WaitPiece(size_t i, size_t k);
  // Frees piece k of file i, which lets the workers deflate further ahead;
  // its memory is kept for a later piece.
  void TakePiece(size_t i, size_t k);
  // Frees the file's slot, which lets the workers move on.
  void Release(size_t i);
  // Ends all workers; work done ahead is discarded.
  void Stop();

 private:
  struct StopUnlessStarted;
  // What a worker does next: a whole file, or one piece of a pieced file.
  struct Job {
    static constexpr size_t kWholeFile = size_t(-1);
    size_t index = 0;
    size_t piece = kWholeFile;
    uint64_t size = 0;  // a piece's file, as recorded when it was opened
    int fd = -1;
  };
  // Freed memory up to this much stays with the process between files.
  static constexpr int kKeptFreeMemory = 4 << 20;
  // A worker's buffers, kept from file to file.
  struct WorkerRoom {
    std::vector<uint8_t> pieceInput;  // a piece and its dictionary
    std::vector<uint8_t> plain;       // a file the cache may hold, read whole
    std::vector<uint8_t> stored;      // an entry of the cache
    CDeflateStream deflater;          // reset for each whole file it compresses
  };
  static void KeepFreedMemoryForTheNextFile();
  void WorkerLoop();
  bool Claim(Job& job);
  bool TakeNextPiece(Job& job);
  // Fills piece; returns why it could not be made.
  Status DeflateOnePiece(const Job& job, std::vector<uint8_t>& input, DeflatedPiece& piece);
  PieceBytes SpareBytes();
  void FinishPiece(const Job& job, DeflatedPiece piece);
  // Sizes the files that entered the window; called and returns with the lock held.
  void SizeWindow(std::unique_lock<std::mutex>& lock);
  bool TakeNextInWindow(size_t& index);
  void Compress(size_t index, BlockResult& result, WorkerRoom& room);
  // Makes the block from a cached deflate stream, reporting plain pieces as
  // the stored bytes go through, so progress moves as it does when deflating.
  // A file of pieces: enciphered from the cache when it holds the file,
  // else shared out to the workers piece by piece.
  void ShareOutOrCopyCached(size_t index, BlockResult& result, BlockState state, WorkerRoom& room);
  void CopyCached(size_t index, BlockResult& result, BlockState state, CCacheEntryReader& entry);
  // Copies a worker's state into the shared result; false once stopping.
  bool Publish(size_t index, const BlockState& state);
  void Fail(BlockResult& result, const BlockState& state, Status failure);
  template <typename Ready>
  BlockState WaitFor(size_t i, Ready ready);

  const std::vector<std::string> m_paths;
  uint8_t m_key[kKeySize];
  const std::string m_spillFolder;
  const std::vector<ForbiddenFile> m_forbidden;
  const PoolWatch m_watch;
  CBlockCache* const m_cache;  // null when the build deflates everything
  const size_t m_window;
  const unsigned m_workerCount;
  const size_t m_piecesAhead;  // of the writer's own file
  CMemoryBudget m_budget;

  std::mutex m_lock;
  std::condition_variable m_writerWake;  // a worker published
  std::condition_variable m_workerWake;  // a slot was released, or stop
  std::vector<std::unique_ptr<BlockResult>> m_results;  // null until claimed, again after release
  std::vector<uint64_t> m_sizes;  // as found when the file entered the window; 0 if it could not be
  size_t m_sized = 0;             // files before this one have their size
  bool m_sizing = false;          // a worker is finding sizes without the lock
  size_t m_claimed = 0;           // how many files workers have taken
  size_t m_head = 0;              // the oldest file not yet released
  bool m_stop = false;
  std::vector<PieceBytes> m_spareBytes;  // of pieces the writer took, for the next ones
  std::vector<std::thread> m_workers;
};

}  // namespace qorv
