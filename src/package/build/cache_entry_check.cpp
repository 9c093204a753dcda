/*
 * Checks a cache entry's stored bytes by inflating them as one raw deflate stream and hashing the
 * output. Each Feed inflates into a per-thread buffer, counts the plain bytes against the expected
 * size and updates the digest. The first failure is kept and returned by every later call. Finish
 * requires the stream to have ended, the exact size and the key's digest.
 */
#include "package/build/cache_entry_check.h"

#include <algorithm>
#include <cstring>

#include "platform/win32_error.h"

namespace qorv {
namespace {
constexpr size_t kPlainBuffer = 65536;
}

CEntryContentCheck::CEntryContentCheck(const CacheKey& key, uint64_t plainSize) : m_key(key), m_plainSize(plainSize) {
  // A negative window size means raw deflate, with no zlib header or trailer.
  m_started = inflateInit2(&m_zstream, -MAX_WBITS) == Z_OK;
  if (!m_started) m_failure = Status::Failure({}, kErrorNotEnoughMemory, "The entry could not be inflated: no memory");
}

CEntryContentCheck::~CEntryContentCheck() {
  if (m_started) inflateEnd(&m_zstream);
}

Status CEntryContentCheck::Fail(const char* what) {
  m_failure = Status::Failure({}, kErrorInvalidData, what);
  return m_failure;
}

Status CEntryContentCheck::Feed(const uint8_t* data, size_t count) {
  if (!m_failure.ok()) return m_failure;
  if (count == 0) return Status::Success();
  if (m_ended) return Fail("The entry has bytes after the end of its deflate stream");
  thread_local uint8_t plain[kPlainBuffer];
  m_zstream.next_in = const_cast<Bytef*>(data);
  m_zstream.avail_in = uInt(count);  // callers feed at most a read buffer at a time
  do {
    m_zstream.next_out = plain;
    m_zstream.avail_out = sizeof plain;
    const int rc = inflate(&m_zstream, Z_NO_FLUSH);
    const size_t made = sizeof plain - m_zstream.avail_out;
    m_plain += made;
    // The size is checked after each buffer, so an entry that inflates far larger is refused
    // early.
    if (m_plain > m_plainSize) return Fail("The entry inflates to more than its file's size");
    m_digest.Update(plain, made);
    if (rc == Z_STREAM_END) {
      m_ended = true;
      if (m_zstream.avail_in != 0) return Fail("The entry has bytes after the end of its deflate stream");
      break;
    }
    // Z_BUF_ERROR with all input consumed only means more stored bytes are needed.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && m_zstream.avail_in == 0)) return Fail("The entry is not a deflate stream");
  } while (m_zstream.avail_in != 0 || m_zstream.avail_out == 0);
  return Status::Success();
}

Status CEntryContentCheck::Finish() {
  if (!m_failure.ok()) return m_failure;
  if (!m_ended || m_plain != m_plainSize) return Fail("The entry inflates to less than its file's size");
  uint8_t digest[kContentDigestSize];
  m_digest.Final(digest);
  if (std::memcmp(digest, m_key.digest, kContentDigestSize) != 0) {
    return Fail("The entry inflates to other bytes than its file's");
  }
  return Status::Success();
}

Status CheckEntryContent(std::span<const uint8_t> stored, const CacheKey& key, uint64_t plainSize) {
  CEntryContentCheck check(key, plainSize);
  // Feeding 1 GiB at a time keeps each count within the uInt that avail_in holds.
  constexpr size_t kStep = size_t(1) << 30;  // what one inflate call takes at most
  for (size_t at = 0; at < stored.size(); at += kStep) {
    if (Status fed = check.Feed(stored.data() + at, std::min(kStep, stored.size() - at)); !fed) return fed;
  }
  return check.Finish();
}

}  // namespace qorv
