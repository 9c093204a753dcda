/*
 * Wraps a CFile so every write goes on to the target, is counted, and is hashed into MD5 between
 * StartDigest and FinishDigest; reading and seeking throw not-supported.
 */
#include "package/digesting_file.h"

#include "platform/win32_error.h"

namespace qorv {

CDigestingFile::CDigestingFile(CFile& target) : m_target(target) { m_path = target.GetFilePath(); }

void CDigestingFile::StartDigest() {
  MD5_Init(&m_md5);
  m_bDigesting = true;
}

bool CDigestingFile::FinishDigest(uint8_t digest[16]) {
  if (!m_bDigesting) return false;
  m_bDigesting = false;
  MD5_Final(digest, &m_md5);
  return true;
}

size_t CDigestingFile::Read(void*, size_t) {
  throw CFileException(m_path, kErrorNotSupported, Win32ErrorText(kErrorNotSupported));
}

uint64_t CDigestingFile::Seek(int64_t, SeekPosition) {
  throw CFileException(m_path, kErrorNotSupported, Win32ErrorText(kErrorNotSupported));
}

void CDigestingFile::Write(const void* data, size_t count) {
  // The target writes first, so a write it rejects by throwing is neither counted nor hashed.
  m_target.Write(data, count);
  m_written += count;
  if (m_bDigesting) MD5_Update(&m_md5, data, count);
}

}  // namespace qorv
