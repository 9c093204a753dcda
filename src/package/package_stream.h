// One encoded block of a package: raw deflate, then RC4 under the package
// key, then one enciphered zero byte. Written through Write and ended by
// Finish; read back through Read. The stream keeps a single 16 KiB buffer of
// compressed bytes and enciphers them in place.
#pragma once

#include <openssl/rc4.h>
#include <zlib.h>

#include <cstdint>

#include "platform/file.h"

namespace qorv {

class CPackageStream : public CFile {
 public:
  static constexpr size_t kBufferSize = 16384;

  // How reading ended; kOk while the deflate stream has not ended yet.
  enum class ReadState { kOk, kEnded, kTruncated, kDataError };

  CPackageStream();
  ~CPackageStream() override;

  // Opens a file by name and owns it. modeReadWrite is refused.
  bool Open(const std::string& path, unsigned flags, Status* status = nullptr) override;
  // Binds to a file that stays the caller's. Writing starts at its current
  // position; reading starts there too.
  bool Attach(CFile& file, unsigned flags);

  void Write(const void* data, size_t count) override;
  size_t Read(void* buffer, size_t count) override;
  // Ends the deflate stream and writes the extra byte (writing), or ends the
  // inflater (reading). The file stays open.
  void Finish();
  void Close() override;
  void Abort() override;

  uint64_t Seek(int64_t, SeekPosition) override;
  uint64_t GetPosition() const override;
  uint64_t GetLength() const override;

  // The key every block of a package is enciphered under; set by the owner
  // before the first Read or Write.
  RC4_KEY m_rc4;

  // Reading: how the block ended, and after kEnded the block's length on
  // disk (compressed bytes plus the extra byte) and whether the extra byte
  // deciphered to zero.
  ReadState GetReadState() const { return m_state; }
  uint64_t BlockLength() const { return m_nCompressed + 1; }
  bool ExtraByteIsZero() const { return m_bExtraZero; }
  // Writing: compressed bytes written so far, plus the extra byte once finished.
  uint64_t BytesWritten() const { return m_nWritten; }

 private:
  bool IsDeflating() const { return (m_nMode & CFile::modeWrite) != 0; }
  bool Prepare();
  void FlushBuffer(size_t count);
  void NoteStreamEnd();

  uint8_t m_buffer[kBufferSize];
  z_stream m_zstream;
  bool m_bEndOfInput = false;
  unsigned m_nMode = 0;
  bool m_bOpen = false;
  bool m_bOwnsFile = false;
  CFile* m_pFile = nullptr;
  CFile m_ownFile;
  ReadState m_state = ReadState::kOk;
  uint64_t m_nRawRead = 0;
  uint64_t m_nCompressed = 0;
  uint64_t m_nWritten = 0;
  bool m_bExtraZero = false;
};

}  // namespace qorv
