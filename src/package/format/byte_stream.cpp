/*
 * Turns a sink's failed Put into a thrown CSinkFailure for the codec loops, and reads a CFile for
 * CFileSource.
 */
#include "package/format/byte_stream.h"

#include <utility>

namespace qorv {

void ThrowSinkFailure(Status failure) { throw CSinkFailure(std::move(failure)); }

void IByteSink::Write(const void* data, size_t count) {
  if (Status put = Put(data, count); !put) ThrowSinkFailure(std::move(put));
}

Result<size_t> CFileSource::Read(void* buffer, size_t count) { return m_file.Read(buffer, count); }

}  // namespace qorv
