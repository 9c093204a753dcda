/*
 * Copies up to count bytes between two streams in kCopyPiece-byte pieces through a stack buffer,
 * stopping at the source's end or the first failure. Both totals are reported even on failure.
 */
#include "automation/streams/stream_copy.h"

#include <algorithm>

namespace qorv {

HRESULT CopyStreamData(IStream* source, IStream* destination, uint64_t count, uint64_t* read, uint64_t* written) {
  uint64_t totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  if (!source || !destination) {
    hr = STG_E_INVALIDPOINTER;
  } else {
    BYTE piece[kCopyPiece];
    while (totalRead < count) {
      ULONG got = 0;
      hr = source->Read(piece, ULONG(std::min<uint64_t>(kCopyPiece, count - totalRead)), &got);
      if (FAILED(hr)) break;
      hr = S_OK;
      if (got == 0) break;
      totalRead += got;
      ULONG put = 0;
      hr = destination->Write(piece, got, &put);
      // Added before the failure check, so bytes that a failing Write still accepted are counted.
      totalWritten += put;
      if (FAILED(hr)) break;
      hr = S_OK;
    }
  }
  if (read) *read = totalRead;
  if (written) *written = totalWritten;
  return hr;
}

}  // namespace qorv
