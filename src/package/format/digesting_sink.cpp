/*
 * Counts and, between StartDigest and FinishDigest, MD5-hashes the bytes passed on to the target
 * sink.
 */
#include "package/format/digesting_sink.h"

namespace qorv {

void CDigestingSink::StartDigest() {
  MD5_Init(&m_md5);
  m_digesting = true;
}

bool CDigestingSink::FinishDigest(uint8_t digest[16]) {
  if (!m_digesting) return false;
  m_digesting = false;
  MD5_Final(digest, &m_md5);
  return true;
}

Status CDigestingSink::Put(const void* data, size_t count) {
  // A failed Put is neither counted nor hashed.
  if (Status put = m_target.Put(data, count); !put) return put;
  m_written += count;
  if (m_digesting) MD5_Update(&m_md5, data, count);
  return Status::Success();
}

}  // namespace qorv
