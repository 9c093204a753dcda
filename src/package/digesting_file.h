// A write-only pass-through onto another file that counts the bytes written
// and keeps an MD5 of those written since StartDigest, so the package
// identifier needs no second pass over a package that was just written, and
// the output need not be readable or seekable (a device is written in place).
#pragma once

#include <openssl/md5.h>

#include <cstdint>

#include "platform/file.h"

namespace qorv {

class CDigestingFile : public CFile {
 public:
  explicit CDigestingFile(CFile& target);

  // Hashes what is written from now on.
  void StartDigest();
  // The digest of everything written since StartDigest; false when there
  // was no StartDigest.
  bool FinishDigest(uint8_t digest[16]);

  bool Open(const std::string&, unsigned, Status* = nullptr) override { return false; }
  // Reading and seeking would break the one run the digest covers.
  size_t Read(void* buffer, size_t count) override;
  uint64_t Seek(int64_t offset, SeekPosition from) override;
  void Write(const void* data, size_t count) override;
  // Bytes written so far: the position in the package.
  uint64_t GetPosition() const override { return m_written; }
  uint64_t GetLength() const override { return m_written; }
  void Close() override {}
  void Abort() override {}

 private:
  CFile& m_target;
  MD5_CTX m_md5{};
  bool m_bDigesting = false;
  uint64_t m_written = 0;
};

}  // namespace qorv
