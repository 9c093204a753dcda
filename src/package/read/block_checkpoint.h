// Reading a block from the middle. A block is one raw deflate stream under
// RC4, so a place to resume inflating needs three things: where in the
// block's bytes to go on (to the bit, as a deflate block may end inside a
// byte), the RC4 state at that byte, and the 32 KiB of plain bytes before
// the place, which the deflate stream may copy from. A checkpoint holds
// them, taken where a deflate block ends; decoding from one checkpoint to
// the next costs the plain bytes between them and nothing before. Files in
// pieces (piece_deflate.h) have such an end at every 1 MiB piece, so there
// checkpoints fall exactly on the pieces; any other stream has them at the
// first block end after each MiB.
#pragma once

#include <openssl/rc4.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qorv {

struct BlockCheckpoint {
  uint64_t plain = 0;     // plain bytes of the file before this place
  uint64_t consumed = 0;  // bytes of the block read before it
  int bits = 0;           // bits of the last byte read that are not used yet (0-7)
  uint8_t partial = 0;    // that byte, deciphered
  RC4_KEY rc4{};          // the cipher's state at byte `consumed`
  std::vector<uint8_t> window;  // the plain bytes before `plain`, at most 32 KiB

  // Memory it holds, for the cache that keeps it.
  size_t Bytes() const { return sizeof *this + window.capacity(); }
};

// One file's block and what it must match.
struct BlockPlace {
  int fd = -1;               // the package, read with pread
  std::string package;       // what failures name
  uint64_t fileSize = 0;     // of the package: reads stop there
  uint32_t offset = 0;       // where the block starts
  uint64_t next = 0;         // where the next block (or the index) starts
  uint64_t size = 0;         // plain bytes its record gives
  std::string name;          // the record name as shown
  std::string nextName;      // the next file's, empty when the index follows
};

// The place at the start of the block, keyed with the package key.
BlockCheckpoint BlockStart(const uint8_t* key);

// Plain bytes as they are decoded: their offset in the file and the bytes.
// False stops the decoding there.
using PlainSink = std::function<bool(uint64_t plainOffset, const uint8_t* data, size_t count)>;

// How a span ended: at a checkpoint, at the end of the stream (checked), or
// where the sink said stop (neither).
struct SpanEnd {
  std::optional<BlockCheckpoint> next;
  bool streamEnded = false;
};

// Inflates the block from `from` on until a deflate block ends at or after
// plain offset `until` (giving the checkpoint there) or the stream ends
// (once the block checked out as verify checks it: its plain size as
// recorded, the closing zero byte, and its end where the next block
// starts). Every plain byte goes to sink. A damaged block fails with the
// package as the path and the verifier's words for the fault.
Result<SpanEnd> DecodeSpan(const BlockPlace& block, const BlockCheckpoint& from, uint64_t until, const PlainSink& sink);

}  // namespace qorv
