// Whether a cache entry's stored bytes are what its key names, before they
// go into a package: they inflate, as one raw deflate stream that ends
// exactly where they end, to the plain size, and those plain bytes have the
// key's SHA-256. The header's checksum finds damage; only this finds an
// entry of the right shape that holds other content. Every hit passes it,
// wherever the entry came from.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "package/build/block_cache.h"
#include "platform/status.h"

namespace qorv {

// The check fed the stored bytes in pieces, as they are read.
class CEntryContentCheck {
 public:
  CEntryContentCheck(const CacheKey& key, uint64_t plainSize);
  ~CEntryContentCheck();
  CEntryContentCheck(const CEntryContentCheck&) = delete;
  CEntryContentCheck& operator=(const CEntryContentCheck&) = delete;

  // The next stored bytes. A failure (not deflate, bytes after the end of
  // the stream, more plain bytes than the size) stays the answer.
  Status Feed(const uint8_t* data, size_t count);
  // After the last stored bytes: whether the stream ended with them, with
  // the plain size and the key's digest.
  Status Finish();

 private:
  Status Fail(const char* what);

  CacheKey m_key;
  uint64_t m_plainSize;
  uint64_t m_plain = 0;
  bool m_started = false, m_ended = false;
  Status m_failure;
  z_stream m_zstream{};
  CContentDigest m_digest;
};

// Inflates stored (a whole entry's stored bytes) and compares the SHA-256
// of what comes out with the key.
Status CheckEntryContent(std::span<const uint8_t> stored, const CacheKey& key, uint64_t plainSize);

}  // namespace qorv
