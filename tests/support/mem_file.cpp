/*
 * Keeps a file's bytes in a vector that may be larger than the logical length m_size. Read, Write
 * and Seek share the position m_pos.
 */
#include "support/mem_file.h"

#include <algorithm>
#include <cstring>

#include "platform/win32_error.h"

namespace qorv::test {

Status CMemFile::Open(const std::string& path, unsigned) {
  return Status::FromError(path, kErrorInvalidFunction);
}

Result<size_t> CMemFile::Read(void* buffer, size_t count) {
  // Reading at or past m_size returns 0 and leaves the position unchanged.
  const size_t n = m_pos < m_size ? std::min(count, m_size - m_pos) : 0;
  if (n) std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  return n;
}

Status CMemFile::Write(const void* data, size_t count) {
  if (count == 0) return Status::Success();
  const size_t need = m_pos + count;
  // Storage grows in whole multiples of m_grow; with a step of 1024 and need 1500, the vector
  // becomes 2048 bytes. Newly added bytes are zero, so a gap left by seeking past the end reads as
  // zeros.
  if (need > m_data.size()) m_data.resize((need + m_grow - 1) / m_grow * m_grow);
  std::memcpy(m_data.data() + m_pos, data, count);
  m_pos = need;
  if (m_pos > m_size) m_size = m_pos;
  return Status::Success();
}

Result<uint64_t> CMemFile::Seek(int64_t offset, SeekPosition from) {
  const int64_t base = from == begin ? 0 : from == current ? int64_t(m_pos) : int64_t(m_size);
  const int64_t pos = base + offset;
  // Only a negative target fails; seeking beyond the end is allowed.
  if (pos < 0) return Status::FromError({}, kErrorInvalidParameter);
  m_pos = size_t(pos);
  return uint64_t(m_pos);
}

}  // namespace qorv::test
