/*
 * Gives a build worker the cache key of a source file and, through that key, either a stored entry
 * or a writer for the deflated bytes. Digest must run first, because Find and Tap do nothing until
 * it has covered the whole file. For a pieced file, the same read pass keeps one SHA-256 per
 * piece, which PieceUnchanged compares against the bytes each worker deflates.
 */
#include "package/build/cached_file.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "package/format/piece_deflate.h"

namespace qorv {
namespace {
constexpr size_t kDigestRead = 65536;
}

bool CCachedFile::Worthwhile(const CBlockCache* cache, uint64_t size) {
  return cache && cache->Enabled() && size >= CBlockCache::kSmallestFile;
}

CCachedFile::CCachedFile(CBlockCache& cache, uint64_t size) : m_cache(cache), m_size(size) {
  m_key.rule = DeflateRuleFor(size);
}

void CCachedFile::Digest(const uint8_t* data) {
  CContentDigest digest;
  digest.Update(data, size_t(m_size));
  digest.Final(m_key.digest);
  m_digested = true;
}

Status CCachedFile::Digest(CFile& source) {
  CContentDigest digest;
  std::vector<uint8_t> buffer(kDigestRead);
  uint64_t done = 0;
  const bool pieced = IsPieced(m_size);
  if (pieced) m_pieceDigests.assign(PieceCount(m_size), {});
  std::optional<CContentDigest> piece;
  while (done < m_size) {
    // A read never crosses a piece's end, even after a short one.
    const uint64_t toPieceEnd = kPieceSize - done % kPieceSize;
    Result<size_t> got =
        source.Read(buffer.data(), size_t(std::min<uint64_t>({buffer.size(), m_size - done, toPieceEnd})));
    if (!got) return got.error();
    // A file that shrank stops here, and m_digested stays false, so the cache is not used.
    if (*got == 0) break;
    digest.Update(buffer.data(), *got);
    if (pieced) {
      if (!piece) piece.emplace();
      piece->Update(buffer.data(), *got);
      const size_t k = size_t(done / kPieceSize);
      // The piece's digest ends at its boundary or at the file's end, which closes a shorter last
      // piece.
      if ((done + *got) % kPieceSize == 0 || done + *got == m_size) {
        uint8_t out[kContentDigestSize];
        piece->Final(out);
        std::copy(std::begin(out), std::end(out), m_pieceDigests[k].begin());
        piece.reset();
      }
    }
    done += *got;
  }
  if (Result<uint64_t> back = source.Seek(0, CFile::begin); !back) return back.error();
  m_digested = done == m_size;
  digest.Final(m_key.digest);
  return Status::Success();
}

std::unique_ptr<CCacheEntryReader> CCachedFile::Find(std::vector<uint8_t>* room) {
  return m_digested ? m_cache.Find(m_key, m_size, room) : nullptr;
}

IByteSink* CCachedFile::Tap() {
  if (m_digested && !m_entry) m_entry = m_cache.Begin(m_key);
  return m_entry.get();
}

void CCachedFile::Commit() {
  if (m_entry) m_entry->Commit(m_size);
  m_entry.reset();
}

bool CCachedFile::PieceUnchanged(size_t k, const uint8_t* data, size_t count) const {
  if (k >= m_pieceDigests.size()) return false;
  CContentDigest digest;
  digest.Update(data, count);
  uint8_t got[kContentDigestSize];
  digest.Final(got);
  return std::equal(std::begin(got), std::end(got), m_pieceDigests[k].begin());
}

void CCachedFile::CommitPieces(bool unchanged) {
  // A changed piece means the deflated bytes may not match the key, so the writer is dropped
  // uncommitted.
  if (m_entry && unchanged) m_entry->Commit(m_size);
  m_entry.reset();
}

}  // namespace qorv
