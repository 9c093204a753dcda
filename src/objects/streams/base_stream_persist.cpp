// The saved form of a memory stream (IPersistStreamInit): its size and
// position as little-endian doubles, then its content.
#include <bit>
#include <cstdint>

#include "objects/hresult_from.h"
#include "objects/streams/base_stream.h"
#include "objects/streams/stream_copy.h"
#include "objects/streams/stream_storage.h"

namespace qorv {
namespace {


void PutDouble(uint8_t* out, double value) {
  // The bit pattern is written little-endian byte by byte, so the saved form does not depend on
  // host byte order. Example: 1.0 has bits 0x3FF0000000000000 and is stored as 00 00 00 00 00 00
  // F0 3F.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
}

double GetDouble(const uint8_t* in) {
  uint64_t bits = 0;
  // This is the exact inverse of PutDouble.
  for (int i = 0; i < 8; ++i) bits |= uint64_t(in[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

}  // namespace

// --- IPersistStreamInit

HRESULT CBaseStream::GetClassID(CLSID* id) {
  if (!id) return E_POINTER;
  *id = CLSID_BaseStream;
  return S_OK;
}

// A new object becomes a memory stream with the default limit.
HRESULT CBaseStream::InitNew() { return Open(LONG(kDefaultMemoryLimit)); }

HRESULT CBaseStream::Save(IStream* stream, BOOL) {
  // Only a memory stream has a saved form; file streams and inner streams refuse.
  if (m_kind != kStreamMemory) return E_NOTIMPL;
  if (!stream) return STG_E_INVALIDPOINTER;
  uint64_t size = 0, position = 0;
  HRESULT hr = StatSize(size);
  if (SUCCEEDED(hr)) hr = LogicalPosition(position);
  if (FAILED(hr)) return hr;
  uint8_t head[16];
  PutDouble(head, double(size));
  PutDouble(head + 8, double(position));
  ULONG put = 0;
  hr = stream->Write(head, sizeof head, &put);
  if (FAILED(hr)) return hr;
  // A short write of the 16-byte head counts as a write fault.
  if (put != sizeof head) return HResultFromWin32(kErrorWriteFault);
  LARGE_INTEGER start{};
  // The copy starts at offset 0, so the whole content is saved whatever the current position is.
  hr = Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  uint64_t written = 0;
  hr = CopyStreamData(this, stream, size, nullptr, &written);
  if (SUCCEEDED(hr) && written != size) hr = HResultFromWin32(kErrorWriteFault);
  LARGE_INTEGER back;
  back.QuadPart = int64_t(position);
  // The position is restored even after a failed copy; the copy's error takes precedence over the
  // seek's.
  const HRESULT restored = Seek(back, STREAM_SEEK_SET, nullptr);
  return FAILED(hr) ? hr : restored;
}

HRESULT CBaseStream::Load(IStream* stream) {
  if (m_kind != kStreamMemory) return E_NOTIMPL;
  if (!stream) return STG_E_INVALIDPOINTER;
  uint8_t head[16];
  ULONG have = 0;
  // The head is read in a loop because a stream may deliver fewer bytes than asked. Running out
  // before 16 bytes is the end of data.
  while (have < sizeof head) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(head + have, ULONG(sizeof head - have), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return kEndOfDataResult;
    have += got;
  }
  const double size = GetDouble(head), position = GetDouble(head + 8);
  // A memory buffer holds at most 4 GiB - 1 bytes.
  constexpr double kLimit = 4294967296.0;
  // The negated test also rejects NaN.
  if (!(size >= 0 && size < kLimit && position >= 0 && position < kLimit)) return DISP_E_OVERFLOW;
  const uint64_t bytes = uint64_t(size);
  ULARGE_INTEGER empty{};
  // The stream is emptied first, so no old content beyond the loaded size survives.
  HRESULT hr = SetSize(empty);
  LARGE_INTEGER start{};
  if (SUCCEEDED(hr)) hr = Seek(start, STREAM_SEEK_SET, nullptr);
  uint64_t copied = 0;
  if (SUCCEEDED(hr)) hr = CopyStreamData(stream, this, bytes, &copied, nullptr);
  if (FAILED(hr)) return hr;
  // A source shorter than the recorded size gives the end-of-data result; the content copied so
  // far stays in place.
  if (copied != bytes) return kEndOfDataResult;
  LARGE_INTEGER at;
  at.QuadPart = int64_t(position);
  return Seek(at, STREAM_SEEK_SET, nullptr);
}

}  // namespace qorv
