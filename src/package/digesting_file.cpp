#include "package/digesting_file.h"

namespace qorv {

CDigestingFile::CDigestingFile(CFile& target) : m_target(target) { m_path = target.GetFilePath(); }

void CDigestingFile::StartDigest() {
  MD5_Init(&m_md5);
  m_bDigesting = true;
  m_bContiguous = true;
}

bool CDigestingFile::FinishDigest(uint8_t digest[16]) {
  if (!m_bDigesting) return false;
  m_bDigesting = false;
  MD5_Final(digest, &m_md5);
  // Written bytes are the tail of the file only if nothing moved in between.
  return m_bContiguous && m_target.GetPosition() == m_target.GetLength();
}

size_t CDigestingFile::Read(void* buffer, size_t count) {
  m_bContiguous = false;
  return m_target.Read(buffer, count);
}

void CDigestingFile::Write(const void* data, size_t count) {
  m_target.Write(data, count);
  if (m_bDigesting) MD5_Update(&m_md5, data, count);
}

uint64_t CDigestingFile::Seek(int64_t offset, SeekPosition from) {
  m_bContiguous = false;
  return m_target.Seek(offset, from);
}

}  // namespace qorv
