// The one place RC4 is keyed with the package key, and the one place a
// block's deflated bytes pass, in order, on their way to the package: they
// are enciphered and handed to the sink, and the block ends with one
// enciphered zero byte. Whoever makes the deflated bytes (one stream, pieces
// from several workers, or a cached stream) feeds them through Put, so
// seeing them before RC4 needs a change here only. Readers decipher through
// CRc4Stream.
#pragma once

#include <openssl/rc4.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/format/byte_stream.h"
#include "package/format/package_format.h"
#include "platform/status.h"

namespace qorv {

// The first bytes of the RC4 keystream under a package key, made once and
// shared read-only by every block of the package: each block restarts RC4
// under the same key, so a block's first bytes are only an XOR with these.
// Also keeps RC4's state at the end, from which a longer block goes on.
class CKeystream {
 public:
  // Bounds the memory one package's keystream takes.
  static constexpr size_t kMaxLength = size_t(4) << 20;

  // key: kKeySize bytes; length is cut to kMaxLength.
  CKeystream(const uint8_t* key, size_t length);

  size_t Length() const { return m_bytes.size(); }
  const uint8_t* Bytes() const { return m_bytes.data(); }
  // RC4 keyed and run over Length() bytes.
  const RC4_KEY& StateAtEnd() const { return m_end; }

 private:
  std::vector<uint8_t> m_bytes;
  RC4_KEY m_end;
};

// RC4 under the package key, from the start of a block on. Enciphering and
// deciphering are the same operation.
class CRc4Stream {
 public:
  // key: kKeySize bytes.
  explicit CRc4Stream(const uint8_t* key);
  // The same stream taken from keystream (which must outlive this) as far
  // as it reaches, then made on from its end state.
  explicit CRc4Stream(const CKeystream& keystream) : m_keystream(&keystream) {}

  // The next count bytes of the stream, from in to out (which may be the same).
  void Apply(const uint8_t* in, uint8_t* out, size_t count);
  void Apply(uint8_t* data, size_t count) { Apply(data, data, count); }

 private:
  const CKeystream* m_keystream = nullptr;
  size_t m_pos = 0;        // bytes of the stream used so far
  bool m_keyed = false;    // m_key holds the state at m_pos
  RC4_KEY m_key;
};

class CBlockCipher {
 public:
  // Enciphers under key (kKeySize bytes) onto sink, which stays the caller's.
  CBlockCipher(IByteSink& sink, const uint8_t* key);
  // The same, from the package's keystream, which must outlive this.
  CBlockCipher(IByteSink& sink, const CKeystream& keystream);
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
  CRc4Stream m_rc4;
  uint64_t m_written = 0;
};

}  // namespace qorv
