// Passes every operation through to another file and keeps an MD5 of the
// bytes written since StartDigest, so the package identifier needs no
// second pass over a package that was just written.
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
  // The digest of everything written since StartDigest. False when a read
  // or seek since then means the written bytes are not one run to the end.
  bool FinishDigest(uint8_t digest[16]);

  bool Open(const std::string&, unsigned, Status* = nullptr) override { return false; }
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* data, size_t count) override;
  uint64_t Seek(int64_t offset, SeekPosition from) override;
  uint64_t GetPosition() const override { return m_target.GetPosition(); }
  uint64_t GetLength() const override { return m_target.GetLength(); }
  void Close() override {}
  void Abort() override {}

 private:
  CFile& m_target;
  MD5_CTX m_md5{};
  bool m_bDigesting = false;
  bool m_bContiguous = false;
};

}  // namespace qorv
