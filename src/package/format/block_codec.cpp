/*
 * Encodes and decodes one package block. CBlockEncoder deflates into its buffer through a reused
 * or own CDeflateStream; each buffer goes to the optional tap, then through CBlockCipher to the
 * sink. CStoredBlockEncoder enciphers deflate bytes made earlier. CBlockDecoder deciphers source
 * bytes unless the source already did, inflates them, and at stream end derives the block length.
 * Encoder calls go Start, Write, then Finish or Abort.
 */
#include "package/format/block_codec.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "platform/win32_error.h"

namespace qorv {

CDeflateStream::~CDeflateStream() {
  if (m_made) deflateEnd(&m_zstream);
}

z_stream* CDeflateStream::Begin() {
  // A stream made before is reset and kept; a failed reset falls through to end it and build a new
  // one.
  if (m_made && deflateReset(&m_zstream) == Z_OK) return &m_zstream;
  Release(true);
  std::memset(&m_zstream, 0, sizeof m_zstream);
  // Negative window bits give raw deflate with no zlib header or checksum; on failure m_made stays
  // false and null is returned.
  if (deflateInit2(&m_zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
  m_made = true;
  return &m_zstream;
}

void CDeflateStream::Release(bool failed) {
  // A block that went well keeps the stream made, so the next Begin only resets it.
  if (!failed || !m_made) return;
  deflateEnd(&m_zstream);
  m_made = false;
}

CBlockEncoder::CBlockEncoder(IByteSink& sink, const uint8_t* key, CDeflateStream* reuse)
    : m_sink(sink), m_cipher(sink, key), m_streams(reuse ? *reuse : m_own) {}

CBlockEncoder::~CBlockEncoder() {
  if (!m_started) return;
  (void)EndBlock();  // a failure here has no one to go to
  End();
}

Status CBlockEncoder::Start() {
  assert(!m_started);
  m_zstream = m_streams.Begin();
  if (!m_zstream) {
    return Status::Failure(m_sink.Path(), kErrorNotEnoughMemory, "The compressor could not be started");
  }
  m_started = true;
  m_failed = false;
  m_zstream->next_out = m_buffer;
  m_zstream->avail_out = kBufferSize;
  return Status::Success();
}

void CBlockEncoder::End() {
  if (m_started) m_streams.Release(m_failed);
  m_started = false;
  m_zstream = nullptr;
}

Status CBlockEncoder::FlushBuffer(size_t count) {
  // The tap sees the buffer before the cipher enciphers it in place; after a failing Put it gets
  // nothing more.
  if (m_tap && !m_tap->Put(m_buffer, count)) m_tap = nullptr;
  if (Status put = m_cipher.Put(m_buffer, count); !put) return put;
  m_zstream->next_out = m_buffer;
  m_zstream->avail_out = kBufferSize;
  return Status::Success();
}

void CBlockEncoder::Write(const void* data, size_t count) {
  assert(m_started);
  m_zstream->next_in = static_cast<Bytef*>(const_cast<void*>(data));
  m_zstream->avail_in = static_cast<uInt>(count);
  while (m_zstream->avail_in > 0) {
    if (m_zstream->avail_out == 0) {
      if (Status flushed = FlushBuffer(kBufferSize); !flushed) ThrowSinkFailure(std::move(flushed));
    }
    if (m_deflate(m_zstream, Z_NO_FLUSH) != Z_OK) {
      m_failed = true;
      ThrowSinkFailure(CompressionFailed());
    }
  }
}

Status CBlockEncoder::CompressionFailed() const {
  return Status::Failure(m_sink.Path(), kErrorWriteFault, "Compression failed: " + Win32ErrorText(kErrorWriteFault));
}

void CBlockEncoder::Finish() {
  if (Status ended = EndBlock(); !ended) ThrowSinkFailure(std::move(ended));
}

Status CBlockEncoder::EndBlock() {
  if (!m_started) return Status::Success();
  m_zstream->avail_in = 0;
  for (bool done = false;;) {
    const size_t pending = kBufferSize - m_zstream->avail_out;
    if (pending > 0) {
      if (Status flushed = FlushBuffer(pending); !flushed) {
        End();
        return flushed;
      }
    }
    if (done) break;
    int r = m_deflate(m_zstream, Z_FINISH);
    // Z_BUF_ERROR while the whole buffer was free means no progress rather than damage, so it is
    // treated as Z_OK.
    if (pending == 0 && r == Z_BUF_ERROR) r = Z_OK;
    // A stream that failed has no valid end: the extra byte would make a
    // block that reads back wrong, so the block fails instead.
    if (r != Z_OK && r != Z_STREAM_END) {
      m_failed = true;
      End();
      return CompressionFailed();
    }
    // For 20000 bytes of final output: 16384 fill the buffer (not done) and are flushed, 3616
    // follow with Z_STREAM_END, and the last pass flushes them.
    done = m_zstream->avail_out != 0 || r == Z_STREAM_END;
  }
  End();
  // The extra byte goes through the same cipher, so it continues the block's RC4 stream.
  return m_cipher.Finish();
}

// Release keeps a stream that did not fail, and its next Begin resets away the partial block.
void CBlockEncoder::Abort() { End(); }

CStoredBlockEncoder::CStoredBlockEncoder(IByteSink& sink, const uint8_t* key) : m_cipher(sink, key) {}

void CStoredBlockEncoder::Write(const void* deflated, size_t count) {
  // The cipher works in place and the cached bytes are not ours to change.
  const uint8_t* from = static_cast<const uint8_t*>(deflated);
  while (count > 0) {
    // Enciphers in chunks of the buffer's size: 40000 bytes go as 16384, 16384 and 7232.
    const size_t n = std::min(count, kBufferSize);
    std::memcpy(m_buffer, from, n);
    if (Status put = m_cipher.Put(m_buffer, n); !put) ThrowSinkFailure(std::move(put));
    from += n;
    count -= n;
  }
}

void CStoredBlockEncoder::Finish() {
  if (Status put = m_cipher.Finish(); !put) ThrowSinkFailure(std::move(put));
}

CBlockDecoder::CBlockDecoder(IByteSource& source, const uint8_t* key) : m_source(source) {
  if (key) m_rc4.emplace(key);
  std::memset(&m_zstream, 0, sizeof m_zstream);
}

CBlockDecoder::CBlockDecoder(IByteSource& source, const CKeystream* keystream) : m_source(source) {
  if (keystream) m_rc4.emplace(*keystream);
  std::memset(&m_zstream, 0, sizeof m_zstream);
}

CBlockDecoder::~CBlockDecoder() {
  if (m_started) inflateEnd(&m_zstream);
}

Status CBlockDecoder::Start() {
  assert(!m_started);
  std::memset(&m_zstream, 0, sizeof m_zstream);
  m_zstream.next_in = m_buffer;
  m_zstream.avail_in = 0;
  if (inflateInit2(&m_zstream, -15) != Z_OK) {
    return Status::Failure({}, kErrorNotEnoughMemory, "cannot start the decompressor");
  }
  m_started = true;
  return Status::Success();
}

Result<size_t> CBlockDecoder::Read(void* buffer, size_t count) {
  assert(m_started);
  // After the stream ended, was truncated or was damaged, every later read gives 0.
  if (m_endOfInput || count == 0) return size_t(0);
  m_zstream.next_out = static_cast<Bytef*>(buffer);
  m_zstream.avail_out = static_cast<uInt>(count);
  for (;;) {
    if (m_zstream.avail_in == 0) {
      Result<size_t> got = m_source.Read(m_buffer, kBufferSize);
      if (!got) return std::move(got).error();
      const size_t n = *got;
      // Deciphered in place in the order read, which keeps RC4's position in step with the block.
      if (m_rc4) m_rc4->Apply(m_buffer, n);
      m_rawRead += n;
      m_zstream.next_in = m_buffer;
      m_zstream.avail_in = static_cast<uInt>(n);
      if (n == 0) m_endOfInput = true;
    }
    const int r = inflate(&m_zstream, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      if (Status ended = NoteStreamEnd(); !ended) return ended;
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      // Damaged data: hand over what was inflated and end the reading.
      m_state = ReadState::kDataError;
      m_endOfInput = true;
      break;
    }
    if (m_endOfInput) {
      m_state = ReadState::kTruncated;
      break;
    }
    if (m_zstream.avail_out == 0) break;
  }
  return count - m_zstream.avail_out;
}

// The deflate stream is complete: its compressed length is what was read
// minus what the inflater left, and the byte after it is the extra byte.
Status CBlockDecoder::NoteStreamEnd() {
  m_state = ReadState::kEnded;
  m_endOfInput = true;
  // The buffer may hold bytes past the block; subtracting what inflate left gives the compressed
  // length. E.g. 16384 read with 100 left: 16284 compressed, and the block is 16285 bytes with the
  // extra byte.
  m_compressed = m_rawRead - m_zstream.avail_in;
  uint8_t extra;
  if (m_zstream.avail_in > 0) {
    extra = *m_zstream.next_in;
  } else {
    Result<size_t> got = m_source.Read(&extra, 1);
    if (!got) return std::move(got).error();
    if (*got != 1) {
      // A missing extra byte is a truncation, reported through State rather than as a failure.
      m_state = ReadState::kTruncated;
      return Status::Success();
    }
    if (m_rc4) m_rc4->Apply(&extra, 1);
  }
  m_extraZero = extra == 0;
  return Status::Success();
}

}  // namespace qorv
