// One encoded block of a package: raw deflate, then RC4 under the package
// key, then one enciphered zero byte. CBlockEncoder is a filter onto a byte
// sink and CBlockDecoder one over a byte source; neither knows what is behind
// them, so a block is made the same way in a file, a worker's block buffer or
// memory. Each keeps a single 16 KiB buffer of compressed bytes and enciphers
// them in place.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>

#include "package/format/block_cipher.h"
#include "package/format/byte_stream.h"
#include "package/format/package_format.h"
#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

// A raw deflate stream under the package's settings that a worker keeps for
// every block it makes: deflateReset between blocks saves building zlib's
// window and tables anew for each small file, and the bytes are the same as
// from a stream made fresh. One block uses it at a time.
class CDeflateStream {
 public:
  CDeflateStream() = default;
  ~CDeflateStream();
  CDeflateStream(const CDeflateStream&) = delete;
  CDeflateStream& operator=(const CDeflateStream&) = delete;

  // The stream, at the start of a new block; null when memory runs out.
  z_stream* Begin();
  // The block is over. A stream whose compressor failed is made anew for
  // the next block rather than trusted to reset.
  void Release(bool failed);

 private:
  z_stream m_zstream{};
  bool m_made = false;  // deflateInit2 succeeded and deflateEnd is owed
};

class CBlockEncoder {
 public:
  static constexpr size_t kBufferSize = 16384;

  // Enciphers under key (kKeySize bytes) onto sink, which stays the caller's.
  // With reuse (the caller's, outliving the block) the compressor is that
  // stream, reset; otherwise the encoder makes its own.
  CBlockEncoder(IByteSink& sink, const uint8_t* key, CDeflateStream* reuse = nullptr);
  // A started block that was neither finished nor aborted is still ended;
  // errors cannot leave a destructor, so whoever needs them calls Finish.
  ~CBlockEncoder();
  CBlockEncoder(const CBlockEncoder&) = delete;
  CBlockEncoder& operator=(const CBlockEncoder&) = delete;

  // Starts the compressor; it fails only when memory runs out.
  Status Start();
  // Compresses the bytes; full buffers go to the sink. Throws CSinkFailure
  // when the sink fails or the compressor does.
  void Write(const void* data, size_t count);
  // Ends the deflate stream and writes the extra byte. Throws as Write does.
  void Finish();
  // Drops the block without ending it.
  void Abort();

  // Bytes given to the sink so far, plus the extra byte once finished.
  uint64_t BytesWritten() const { return m_cipher.BytesWritten(); }
  // Also hands the deflated bytes, before RC4, to tap (a cache entry being
  // written). A tap that fails is dropped; the block goes on.
  void SetDeflateTap(IByteSink* tap) { m_tap = tap; }
  // The compressor's step: zlib's deflate, unless a test puts in one that
  // fails as a damaged stream does.
  using DeflateStep = int (*)(z_streamp stream, int flush);
  void SetDeflateStep(DeflateStep step) { m_deflate = step; }

 private:
  // Enciphers and hands over the first count bytes of the buffer.
  Status FlushBuffer(size_t count);
  // Finish, saying how it went instead of throwing, so the destructor can
  // end a block too. A failure ends the compressor: the block is lost.
  Status EndBlock();
  Status CompressionFailed() const;
  void End();

  IByteSink& m_sink;
  IByteSink* m_tap = nullptr;
  DeflateStep m_deflate = deflate;
  CBlockCipher m_cipher;
  CDeflateStream m_own;
  CDeflateStream& m_streams;  // m_own or the caller's
  z_stream* m_zstream = nullptr;
  bool m_started = false;  // m_zstream is this block's until End
  bool m_failed = false;   // the compressor reported an error
  uint8_t m_buffer[kBufferSize];
};

// Makes a block from a deflate stream made earlier (a cached one): RC4 under
// the key and the extra byte, which is what CBlockEncoder writes when it
// deflates the same plain bytes under the same rule.
class CStoredBlockEncoder {
 public:
  static constexpr size_t kBufferSize = 16384;

  CStoredBlockEncoder(IByteSink& sink, const uint8_t* key);
  CStoredBlockEncoder(const CStoredBlockEncoder&) = delete;
  CStoredBlockEncoder& operator=(const CStoredBlockEncoder&) = delete;
  // Enciphers the deflated bytes onto the sink; throws CSinkFailure when it fails.
  void Write(const void* deflated, size_t count);
  // Writes the extra byte. Throws as Write does.
  void Finish();

 private:
  CBlockCipher m_cipher;
  uint8_t m_buffer[kBufferSize];
};

class CBlockDecoder {
 public:
  static constexpr size_t kBufferSize = 16384;

  // How reading ended; kOk while the deflate stream has not ended yet.
  enum class ReadState { kOk, kEnded, kTruncated, kDataError };

  // Deciphers under key (kKeySize bytes) what source gives from its current
  // position on; the source stays the caller's. Without a key the source
  // gives bytes already deciphered (by a thread of its own).
  CBlockDecoder(IByteSource& source, const uint8_t* key);
  // The same, deciphering from the package's keystream (which must outlive
  // this); without one the source gives bytes already deciphered.
  CBlockDecoder(IByteSource& source, const CKeystream* keystream);
  ~CBlockDecoder();
  CBlockDecoder(const CBlockDecoder&) = delete;
  CBlockDecoder& operator=(const CBlockDecoder&) = delete;

  // Starts the decompressor; it fails only when memory runs out.
  Status Start();
  // Up to count plain bytes; fewer once the block ended or turned out
  // damaged (see State). A failed read of the source is its Status.
  Result<size_t> Read(void* buffer, size_t count);

  // How the block ended, and after kEnded the block's length in the source
  // (compressed bytes plus the extra byte) and whether the extra byte
  // deciphered to zero.
  ReadState State() const { return m_state; }
  uint64_t BlockLength() const { return m_compressed + 1; }
  bool ExtraByteIsZero() const { return m_extraZero; }

 private:
  Status NoteStreamEnd();

  IByteSource& m_source;
  std::optional<CRc4Stream> m_rc4;  // none when the source deciphers
  z_stream m_zstream;
  bool m_started = false;
  bool m_endOfInput = false;
  ReadState m_state = ReadState::kOk;
  uint64_t m_rawRead = 0;
  uint64_t m_compressed = 0;
  bool m_extraZero = false;
  uint8_t m_buffer[kBufferSize];
};

}  // namespace qorv
