/*
 * Implements the helpers that the value and object records share: exact-length reads and writes,
 * the object list and the nesting counter. The serialisation flags and the object list live in the
 * current thread's context, and the nesting depth is a thread_local counter, so each thread's
 * operations stay apart.
 */
#include "objects/streams/serialisation_io.h"

#include <algorithm>
#include <new>

#include "objects/streams/variant_serialisation.h"
#include "platform/com/thread_context.h"

namespace qorv {

WORD SerialisationFlags() { return CurrentThreadContext().serialisationFlags; }
void SetSerialisationFlags(WORD flags) { CurrentThreadContext().serialisationFlags = flags; }

namespace serialisation {
namespace {

// Largest piece read at once when the size comes from the stream.
constexpr ULONG kReadPiece = 64 * 1024;
// A stream that accepts no byte of a write.
constexpr HRESULT kWriteStalled = MakeHResult(0x80030070u);  // STG_E_MEDIUMFULL

// Depth of the NestingGuard objects alive on this thread; only NestingGuard changes it.
thread_local int t_nesting = 0;

}  // namespace

HRESULT ReadExact(IStream* stream, void* data, ULONG size) {
  auto* out = static_cast<BYTE*>(data);
  while (size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(out, size, &read);
    if (FAILED(hr)) return hr;
    if (read == 0) return kStreamEndedError;
    // Clamps a stream that reports more bytes than were asked for, so size cannot wrap below zero.
    read = std::min(read, size);
    out += read;
    size -= read;
  }
  return S_OK;
}

HRESULT ReadBounded(IStream* stream, ULONGLONG size, std::vector<BYTE>& bytes) {
  bytes.clear();
  try {  // the vector reports a failed allocation only by throwing
    while (bytes.size() < size) {
      const size_t done = bytes.size();
      // For example, a size of 150000 reads pieces of 65536, 65536 and 18928 bytes, so the vector
      // grows only as bytes actually arrive.
      const ULONG piece = ULONG(std::min<ULONGLONG>(size - done, kReadPiece));
      bytes.resize(done + piece);
      const HRESULT hr = ReadExact(stream, bytes.data() + done, piece);
      if (FAILED(hr)) {
        bytes.clear();
        return hr;
      }
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WriteExact(IStream* stream, const void* data, ULONGLONG size) {
  const auto* in = static_cast<const BYTE*>(data);
  while (size) {
    // Pieces are capped at 2^30 so that a 64-bit size fits the ULONG count of IStream::Write.
    const ULONG piece = ULONG(std::min<ULONGLONG>(size, 0x40000000u));
    ULONG written = 0;
    const HRESULT hr = stream->Write(in, piece, &written);
    if (FAILED(hr)) return hr;
    if (written == 0) return kWriteStalled;
    written = std::min(written, piece);
    in += written;
    size -= written;
  }
  return S_OK;
}

bool BytesLeft(IStream* stream, ULONGLONG& left) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  LARGE_INTEGER none{};
  ULARGE_INTEGER at{};
  if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &at))) return false;
  // A position beyond the end counts as 0 bytes left instead of wrapping.
  left = stat.cbSize.QuadPart > at.QuadPart ? stat.cbSize.QuadPart - at.QuadPart : 0;
  return true;
}

ObjectList* CurrentObjectList() { return static_cast<ObjectList*>(CurrentThreadContext().pSerialisation); }

// Only the scope that found no list makes and owns one; nested scopes borrow it and leave it alone
// when they end.
ObjectListScope::ObjectListScope() : m_list(CurrentObjectList()), m_owner(m_list == nullptr) {
  if (m_owner) {
    m_list = new ObjectList;
    CurrentThreadContext().pSerialisation = m_list;
  }
}

ObjectListScope::~ObjectListScope() {
  if (!m_owner) return;
  // Detached first: releasing the objects may run code that serialises.
  CurrentThreadContext().pSerialisation = nullptr;
  delete m_list;
}

// The counter rises even past the limit, so the destructor's decrement always balances it.
NestingGuard::NestingGuard() : m_entered(t_nesting < kMaxValueNesting) { ++t_nesting; }
NestingGuard::~NestingGuard() { --t_nesting; }

}  // namespace serialisation
}  // namespace qorv
