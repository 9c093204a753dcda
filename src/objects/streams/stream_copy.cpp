/*
 * Copies between two streams through one reused buffer of pieceSize bytes (at least 1). It stops
 * at count bytes, at a read of 0 bytes or at the first failure, and reports the totals reached in
 * every case.
 */
#include "objects/streams/stream_copy.h"

#include <algorithm>
#include <vector>

namespace qorv {

HRESULT CopyStreamData(IStream* source, IStream* destination, uint64_t count, uint64_t* read, uint64_t* written,
                       ULONG pieceSize) {
  uint64_t totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  if (!source || !destination) {
    hr = STG_E_INVALIDPOINTER;
  } else {
    std::vector<BYTE> piece(std::max<ULONG>(pieceSize, 1));
    while (totalRead < count) {
      ULONG got = 0;
      hr = source->Read(piece.data(), ULONG(std::min<uint64_t>(piece.size(), count - totalRead)), &got);
      if (FAILED(hr)) break;
      // A success code other than S_OK from Read, such as S_FALSE at the end, is not passed on.
      hr = S_OK;
      if (got == 0) break;
      totalRead += got;
      ULONG put = 0;
      hr = destination->Write(piece.data(), got, &put);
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
