#include "package/byte_stream.h"

namespace qorv {

// CFile reports a failed read by throwing; the codec's readers work with
// Status, so the failure is turned into one here, where it happens.
Result<size_t> CFileSource::Read(void* buffer, size_t count) {
  try {
    return m_file.Read(buffer, count);
  } catch (const CFileException& e) {
    return e.ToStatus();
  }
}

}  // namespace qorv
