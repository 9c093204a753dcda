// How a big file is deflated so that several cores share it and the result
// is still one raw deflate stream: the file is cut into pieces of kPieceSize
// bytes; each piece is deflated by its own stream, primed with the 32 KiB of
// the file before it, and ended with a sync flush (the last with the end of
// the stream). The pieces, concatenated, inflate in one go, and the bytes do
// not depend on which worker made which piece or on how many there were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/result.h"

namespace qorv {

inline constexpr uint64_t kPiecedFrom = 4ull << 20;  // smaller files are one stream
inline constexpr size_t kPieceSize = 1u << 20;
inline constexpr size_t kPieceDictionary = 32u << 10;

inline bool IsPieced(uint64_t size) { return size >= kPiecedFrom; }
inline size_t PieceCount(uint64_t size) { return size_t((size + kPieceSize - 1) / kPieceSize); }
// Where piece k starts in the file, and how many bytes it has.
inline uint64_t PieceStart(size_t k) { return uint64_t(k) * kPieceSize; }
inline size_t PieceLength(uint64_t size, size_t k) {
  const uint64_t start = PieceStart(k);
  return size - start < kPieceSize ? size_t(size - start) : kPieceSize;
}
// How many bytes before piece k prime its stream.
inline size_t PieceDictionaryLength(size_t k) { return k == 0 ? 0 : kPieceDictionary; }

// A piece's deflated bytes. The memory is left uninitialised and kept for
// the next piece, so a piece costs no clearing and no fresh pages.
struct PieceBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;
  size_t size = 0;
};

// Deflates one piece into out (replacing its contents). input holds the
// dictionary (dictionary bytes) followed by the piece's own count bytes;
// last ends the deflate stream instead of flushing it. Fails only when the
// compressor cannot start or fails, which the message says.
Status DeflatePiece(const uint8_t* input, size_t dictionary, size_t count, bool last, PieceBytes& out);

}  // namespace qorv
