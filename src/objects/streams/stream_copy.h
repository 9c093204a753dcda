// The copy loop of the stream objects: bounded pieces from one stream to
// another, reporting what was read and written.
#pragma once

#include <cstdint>

#include "platform/com/interfaces.h"

namespace qorv {

// "Everything up to the end".
inline constexpr uint64_t kCopyAll = UINT64_MAX;
// Bytes per read and write when a foreign stream takes part.
inline constexpr ULONG kCopyPiece = 1024;
// Between two of the program's own streams nobody sees the pieces, so they
// are large enough to keep system calls from dominating a file copy.
inline constexpr ULONG kNativeCopyPiece = 64 * 1024;

// Copies up to count bytes: a read of 0 bytes ends with success, a failing
// read or write ends with its error. STG_E_INVALIDPOINTER for a null
// stream. read and written may be null.
HRESULT CopyStreamData(IStream* source, IStream* destination, uint64_t count, uint64_t* read, uint64_t* written,
                       ULONG pieceSize = kCopyPiece);

}  // namespace qorv
