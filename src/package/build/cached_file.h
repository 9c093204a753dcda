// What a build worker asks of the block cache for one source file: the
// file's digest, taken before anything is deflated; the checked entry when
// the cache has one; else a tap that stores what the encoder deflates. A
// file deflated as one stream is held in memory, so the bytes deflated are
// the bytes digested; one deflated in pieces is read again by each piece's
// worker, which checks its piece against a SHA-256 taken while digesting: a
// change that keeps a weaker checksum must not put other bytes under the key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "package/build/block_cache.h"
#include "platform/file.h"

namespace qorv {

class CCachedFile {
 public:
  // Whether a file of size bytes goes through the cache at all.
  static bool Worthwhile(const CBlockCache* cache, uint64_t size);

  CCachedFile(CBlockCache& cache, uint64_t size);
  // The digest of a file held whole in memory, size bytes at data.
  void Digest(const uint8_t* data);
  // Reads size bytes of source for the digest and seeks back to the start.
  // A file that turned out shorter is left to the deflating pass to report.
  Status Digest(CFile& source);
  // The checked entry for the digested bytes, or null; see CBlockCache::Find
  // for room.
  std::unique_ptr<CCacheEntryReader> Find(std::vector<uint8_t>* room = nullptr);
  // Where the encoder hands its deflated bytes on a miss; null when the
  // cache cannot take them.
  IByteSink* Tap();
  // Stores the entry of a file held in memory once it is deflated.
  void Commit();

  // A file deflated in pieces on several workers is never seen whole in
  // order, so each piece's plain bytes are checked against a SHA-256 taken
  // while digesting: whether piece k still holds what was digested.
  bool PieceUnchanged(size_t k, const uint8_t* data, size_t count) const;
  // Stores the entry when every piece was unchanged.
  void CommitPieces(bool unchanged);

 private:
  CBlockCache& m_cache;
  const uint64_t m_size;
  bool m_digested = false;
  CacheKey m_key;
  std::unique_ptr<CCacheEntryWriter> m_entry;
  std::vector<std::array<uint8_t, kContentDigestSize>> m_pieceDigests;  // for a file deflated in pieces
};

}  // namespace qorv
