/*
 * An IStream over a byte vector, with one position shared by Read, Write and Seek. Writes
 * overwrite at the position and extend the vector as needed. writeCalls lets a test make every
 * write from a chosen one onward fail. Release only counts down and never deletes the object.
 */
#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace qorv::test {

HRESULT MemoryStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // All three interfaces return the same pointer, since the class derives only from IStream.
  if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT MemoryStream::Read(void* data, ULONG size, ULONG* read) {
  // A short read, including one at or past the end, returns S_FALSE together with the count
  // actually read.
  const size_t count = std::min<size_t>(size, position < bytes.size() ? bytes.size() - position : 0);
  if (count) std::memcpy(data, bytes.data() + position, count);
  position += count;
  if (read) *read = ULONG(count);
  return count == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* data, ULONG size, ULONG* written) {
  if (written) *written = 0;
  // Failed calls are counted too. With writesBeforeFailure set to 2, the third and every later
  // write fail without writing anything.
  if (writeCalls++ >= writesBeforeFailure) return failWith;
  const auto* from = static_cast<const uint8_t*>(data);
  if (position + size > bytes.size()) bytes.resize(position + size);
  std::copy(from, from + size, bytes.begin() + std::ptrdiff_t(position));
  position += size;
  if (written) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  int64_t base = 0;
  if (origin == STREAM_SEEK_CUR) base = int64_t(position);
  else if (origin == STREAM_SEEK_END) base = int64_t(bytes.size());
  else if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
  const int64_t target = base + move.QuadPart;
  // A target past the end is allowed; the next Write zero-fills the gap.
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position = size_t(target);
  if (newPosition) newPosition->QuadPart = uint64_t(target);
  return S_OK;
}

HRESULT MemoryStream::Stat(STATSTG* stat, DWORD) {
  // When the size is known, only the type and size are filled in.
  if (!knowsSize) return E_NOTIMPL;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = bytes.size();
  return S_OK;
}

}  // namespace qorv::test
