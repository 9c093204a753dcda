/*
 * Keys a file in the block cache by its content digest and deflate rule, then looks it up or opens
 * an entry for it. Digest must come first: until it has read all size bytes, Find and Tap give
 * nothing. Commit keeps the entry only if the bytes given to NotePlain digest to the key.
 */
#include "package/cached_file.h"

#include <cstring>
#include <vector>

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

Status CCachedFile::Digest(CFile& source) {
  CContentDigest digest;
  std::vector<uint8_t> buffer(kDigestRead);
  uint64_t done = 0;
  while (done < m_size) {
    Result<size_t> got = source.Read(buffer.data(), size_t(std::min<uint64_t>(buffer.size(), m_size - done)));
    if (!got) return got.error();
    if (*got == 0) break;
    digest.Update(buffer.data(), *got);
    done += *got;
  }
  // Rewinds so the file is read again from its start after digesting.
  if (Result<uint64_t> back = source.Seek(0, CFile::begin); !back) return back.error();
  m_digested = done == m_size;
  digest.Final(m_key.digest);
  return Status::Success();
}

std::unique_ptr<CCacheEntryReader> CCachedFile::Find() {
  return m_digested ? m_cache.Find(m_key, m_size) : nullptr;
}

IByteSink* CCachedFile::Tap() {
  if (m_digested && !m_entry) m_entry = m_cache.Begin(m_key);
  return m_entry.get();
}

void CCachedFile::NotePlain(const void* data, size_t count) { m_check.Update(data, count); }

void CCachedFile::Commit() {
  if (!m_entry) return;
  uint8_t deflated[kContentDigestSize];
  m_check.Final(deflated);
  // Bytes that differ from those digested leave the entry uncommitted; the entry is released
  // either way.
  if (std::memcmp(deflated, m_key.digest, kContentDigestSize) == 0) m_entry->Commit(m_size);
  m_entry.reset();
}

}  // namespace qorv
