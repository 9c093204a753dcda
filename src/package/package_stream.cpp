/*
 * Encodes and decodes one package block: written data is raw-deflated into a 16 KiB buffer that is
 * RC4-enciphered in place and written out whenever it fills, and Finish drains the compressor and
 * appends one enciphered zero byte. Reading runs the other way, deciphering each raw chunk before
 * inflating it and recording in m_state how the stream ended, noting the compressed length and
 * extra byte at the end. The file is either opened and owned (Open) or borrowed (Attach), and the
 * RC4 key must be set before the first Read or Write, since the keystream advances with every
 * byte.
 */
#include "package/package_stream.h"

#include <cstring>

#include "platform/win32_error.h"

namespace qorv {

CPackageStream::CPackageStream() {
  std::memset(&m_rc4, 0, sizeof m_rc4);
  std::memset(m_buffer, 0, sizeof m_buffer);
  std::memset(&m_zstream, 0, sizeof m_zstream);
}

// An owned stream is not finished here: only its zlib state is released, so no closing bytes are
// written for it.
CPackageStream::~CPackageStream() {
  // An attached stream that is simply destroyed still ends its block. Errors
  // cannot leave a destructor; whoever needs them calls Close first.
  if (m_bOpen) {
    try {
      if (!m_bOwnsFile) {
        Finish();
      } else if (IsDeflating()) {
        deflateEnd(&m_zstream);
      } else {
        inflateEnd(&m_zstream);
      }
    } catch (const CFileException&) {
      // If Finish failed while writing, the compressor is still live, so it is ended here.
      if (IsDeflating()) deflateEnd(&m_zstream);
    }
    m_bOpen = false;
  }
}

bool CPackageStream::Open(const std::string& path, unsigned flags, Status* status) {
  // One stream compresses or decompresses, never both, because the mode selects a single zlib
  // state.
  if (flags & modeReadWrite) return false;
  m_nMode = flags | typeBinary;
  if (!m_ownFile.Open(path, m_nMode, status)) return false;
  m_pFile = &m_ownFile;
  m_bOwnsFile = true;
  m_path = path;
  // When zlib setup fails, the owned file is aborted and the stream stays closed.
  if (!Prepare()) {
    m_ownFile.Abort();
    m_pFile = nullptr;
    return false;
  }
  m_bOpen = true;
  return true;
}

bool CPackageStream::Attach(CFile& file, unsigned flags) {
  if (flags & modeReadWrite) return false;
  m_nMode = flags | typeBinary;
  // Prepare runs before binding, so a failed Attach leaves the stream unbound.
  if (!Prepare()) return false;
  m_pFile = &file;
  m_bOwnsFile = false;
  m_path = file.GetFilePath();
  m_bOpen = true;
  return true;
}

bool CPackageStream::Prepare() {
  std::memset(&m_zstream, 0, sizeof m_zstream);
  int r;
  if (IsDeflating()) {
    // Negative window bits (-15) give raw deflate with no zlib header or checksum; the read side
    // inflates with the same setting.
    r = deflateInit2(&m_zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    m_zstream.next_out = m_buffer;
  } else {
    // Input starts empty so the first Read fills the buffer from the file.
    m_zstream.next_in = m_buffer;
    m_zstream.avail_in = 0;
    r = inflateInit2(&m_zstream, -15);
  }
  m_zstream.avail_out = kBufferSize;
  return r == Z_OK;
}

void CPackageStream::FlushBuffer(size_t count) {
  // Enciphering in place continues the RC4 keystream, so bytes must go out in stream order.
  RC4(&m_rc4, count, m_buffer, m_buffer);
  m_pFile->Write(m_buffer, count);
  m_nWritten += count;
  m_zstream.next_out = m_buffer;
  m_zstream.avail_out = kBufferSize;
}

void CPackageStream::Write(const void* data, size_t count) {
  m_zstream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  m_zstream.avail_in = static_cast<uInt>(count);
  if (count == 0) return;
  while (m_zstream.avail_in > 0) {
    // The buffer is written only when full, and before deflate is asked for more, so deflate
    // always has room.
    if (m_zstream.avail_out == 0) FlushBuffer(kBufferSize);
    if (deflate(&m_zstream, Z_NO_FLUSH) != Z_OK) {
      const uint32_t code = GetLastError() ? GetLastError() : kErrorWriteFault;
      throw CFileException(m_path, code, "Compression failed: " + Win32ErrorText(code));
    }
  }
}

size_t CPackageStream::Read(void* buffer, size_t count) {
  // Once input has ended, whether by stream end, damage or an empty file, every later call returns
  // 0.
  if (m_bEndOfInput) return 0;
  m_zstream.next_out = static_cast<Bytef*>(buffer);
  m_zstream.avail_out = static_cast<uInt>(count);
  if (count == 0) return 0;
  for (;;) {
    if (m_zstream.avail_in == 0) {
      // The buffer is refilled only after the inflater consumed all of it, so each raw byte is
      // deciphered exactly once.
      const size_t n = m_pFile->Read(m_buffer, kBufferSize);
      RC4(&m_rc4, n, m_buffer, m_buffer);
      m_nRawRead += n;
      m_zstream.next_in = m_buffer;
      m_zstream.avail_in = static_cast<uInt>(n);
      if (n == 0) m_bEndOfInput = true;
    }
    const int r = inflate(&m_zstream, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      NoteStreamEnd();
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      // Damaged data: hand over what was inflated and end the reading.
      m_state = ReadState::kDataError;
      m_bEndOfInput = true;
      break;
    }
    // An input end that is not a stream end means the block was cut short.
    if (m_bEndOfInput) {
      m_state = ReadState::kTruncated;
      break;
    }
    if (m_zstream.avail_out == 0) break;
  }
  // Returns the bytes produced; e.g. asking for 100 and leaving avail_out at 40 gives 60.
  return count - m_zstream.avail_out;
}

// The deflate stream is complete: its compressed length is what was read
// minus what the inflater left, and the byte after it is the extra byte.
void CPackageStream::NoteStreamEnd() {
  m_state = ReadState::kEnded;
  m_bEndOfInput = true;
  // E.g. 20000 raw bytes read with 300 left unconsumed gives a 19700-byte stream; the extra byte
  // is the first leftover, already deciphered with its buffer. Otherwise it is read and deciphered
  // alone, which keeps the keystream in step.
  m_nCompressed = m_nRawRead - m_zstream.avail_in;
  uint8_t extra;
  if (m_zstream.avail_in > 0) {
    extra = *m_zstream.next_in;
  } else if (m_pFile->Read(&extra, 1) == 1) {
    RC4(&m_rc4, 1, &extra, &extra);
  } else {
    m_state = ReadState::kTruncated;
    return;
  }
  m_bExtraZero = extra == 0;
}

void CPackageStream::Finish() {
  if (!m_bOpen || !m_pFile) return;
  if (!IsDeflating()) {
    inflateEnd(&m_zstream);
    return;
  }
  m_zstream.avail_in = 0;
  bool done = false;
  for (;;) {
    // Each pass writes what deflate produced, then asks for more; done is set once deflate left
    // room or ended, and the loop turns once more to flush that final output.
    const size_t pending = kBufferSize - m_zstream.avail_out;
    if (pending > 0) FlushBuffer(pending);
    if (done) break;
    int r = deflate(&m_zstream, Z_FINISH);
    // With an empty buffer and no input, Z_BUF_ERROR only means no progress was possible, so it is
    // not treated as a failure.
    if (pending == 0 && r == Z_BUF_ERROR) r = Z_OK;
    done = m_zstream.avail_out != 0 || r == Z_STREAM_END;
    if (r != Z_OK && r != Z_STREAM_END) break;
  }
  deflateEnd(&m_zstream);
  // The extra byte is enciphered after the compressed data, so it takes the next keystream byte.
  uint8_t extra = 0;
  RC4(&m_rc4, 1, &extra, &extra);
  m_pFile->Write(&extra, 1);
  m_nWritten += 1;
}

// An error from Finish is rethrown after Abort has released zlib and the owned file, so a failed
// Close still leaves the stream closed.
void CPackageStream::Close() {
  if (!m_bOpen) return;
  try {
    Finish();
  } catch (...) {
    Abort();  // ending the compressor twice is harmless
    throw;
  }
  m_bOpen = false;
  if (m_bOwnsFile) m_ownFile.Close();
  m_pFile = nullptr;
}

void CPackageStream::Abort() {
  if (m_bOpen) {
    if (IsDeflating()) {
      deflateEnd(&m_zstream);
    } else {
      inflateEnd(&m_zstream);
    }
    m_bOpen = false;
  }
  // Only an owned file is aborted; an attached file is left to its caller.
  if (m_bOwnsFile) m_ownFile.Abort();
  m_pFile = nullptr;
}

// Compressed, enciphered data cannot be repositioned, so any seek throws.
uint64_t CPackageStream::Seek(int64_t, SeekPosition) {
  throw CFileException(m_path, kErrorNotSupported, Win32ErrorText(kErrorNotSupported));
}
// Position and length are the underlying file's, counted in stored bytes rather than plain ones.
uint64_t CPackageStream::GetPosition() const { return m_pFile ? m_pFile->GetPosition() : 0; }
uint64_t CPackageStream::GetLength() const { return m_pFile ? m_pFile->GetLength() : 0; }

}  // namespace qorv
