// The one place a block's deflated bytes pass, in order, on their way to
// the package: they are enciphered with RC4 under the package key and handed
// to the sink, and the block ends with one enciphered zero byte. Whoever
// makes the deflated bytes (one stream, or pieces from several workers)
// feeds them through Put, so seeing them before RC4, or feeding bytes
// deflated earlier, needs a change here only.
#pragma once

#include <openssl/rc4.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/format/byte_stream.h"
#include "package/format/package_format.h"
#include "platform/status.h"

namespace qorv {

class CBlockCipher {
 public:
  // Enciphers under key (kKeySize bytes) onto sink, which stays the caller's.
  CBlockCipher(IByteSink& sink, const uint8_t* key);
  CBlockCipher(const CBlockCipher&) = delete;
  CBlockCipher& operator=(const CBlockCipher&) = delete;

  // The next count deflated bytes of the block; they are enciphered in
  // place, so data holds cipher text afterwards.
  [[nodiscard]] Status Put(uint8_t* data, size_t count);
  // Ends the block with its extra byte.
  [[nodiscard]] Status Finish();

  // Bytes given to the sink so far.
  uint64_t BytesWritten() const { return m_written; }
  std::string Path() const { return m_sink.Path(); }

 private:
  IByteSink& m_sink;
  RC4_KEY m_rc4;
  uint64_t m_written = 0;
};

}  // namespace qorv
