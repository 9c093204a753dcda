// A pass-through onto another sink that counts the bytes written and keeps
// an MD5 of those written since StartDigest, so the package identifier needs
// no second pass over a package that was just written, and the output need
// not be readable or seekable (a device is written in place).
#pragma once

#include <openssl/md5.h>

#include <cstdint>

#include "package/format/byte_stream.h"

namespace qorv {

class CDigestingSink final : public IByteSink {
 public:
  explicit CDigestingSink(IByteSink& target) : m_target(target) {}

  // Hashes what is written from now on.
  void StartDigest();
  // The digest of everything written since StartDigest; false when there
  // was no StartDigest.
  bool FinishDigest(uint8_t digest[16]);

  Status Put(const void* data, size_t count) override;
  std::string Path() const override { return m_target.Path(); }
  // Bytes written so far: the position in the package.
  uint64_t Written() const { return m_written; }

 private:
  IByteSink& m_target;
  MD5_CTX m_md5{};
  bool m_digesting = false;
  uint64_t m_written = 0;
};

}  // namespace qorv
