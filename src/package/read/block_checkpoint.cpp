#include "package/read/block_checkpoint.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "package/format/format_text.h"
#include "package/format/package_format.h"
#include "package/format/piece_deflate.h"
#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// The last 32 KiB of plain bytes, for the checkpoint taken next.
class PlainWindow {
 public:
  explicit PlainWindow(const std::vector<uint8_t>& start) : m_ring(kPieceDictionary) { Add(start.data(), start.size()); }
  void Add(const uint8_t* data, size_t count) {
    if (count == 0) return;
    if (count >= m_ring.size()) {
      data += count - m_ring.size();
      count = m_ring.size();
    }
    const size_t first = std::min(count, m_ring.size() - m_head);
    std::memcpy(m_ring.data() + m_head, data, first);
    std::memcpy(m_ring.data(), data + first, count - first);
    m_head = (m_head + count) % m_ring.size();
    m_filled = std::min(m_ring.size(), m_filled + count);
  }
  std::vector<uint8_t> Take() const {
    std::vector<uint8_t> out(m_filled);
    if (m_filled == 0) return out;
    const size_t start = (m_head + m_ring.size() - m_filled) % m_ring.size();
    const size_t first = std::min(m_filled, m_ring.size() - start);
    std::memcpy(out.data(), m_ring.data() + start, first);
    std::memcpy(out.data() + first, m_ring.data(), m_filled - first);
    return out;
  }

 private:
  std::vector<uint8_t> m_ring;
  size_t m_head = 0, m_filled = 0;
};

struct Inflater {
  z_stream z{};
  bool started = false;
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
};

// The block's bytes from a place on, deciphered, in pieces of kChunk; keeps
// what a checkpoint needs of the piece being inflated.
class BlockInput {
 public:
  static constexpr size_t kChunk = 65536;

  BlockInput(const BlockPlace& block, const BlockCheckpoint& from)
      : m_block(block), m_rc4(from.rc4), m_pos(from.consumed), m_lastByte(from.partial) {}

  // The next piece; 0 bytes at the end of the package.
  Result<size_t> Fill() {
    if (m_length > 0) m_lastByte = m_bytes[m_length - 1];
    m_chunkStart = m_pos;
    m_chunkRc4 = m_rc4;
    const uint64_t at = uint64_t(m_block.offset) + m_pos;
    const size_t want = at >= m_block.fileSize ? 0 : size_t(std::min<uint64_t>(kChunk, m_block.fileSize - at));
    Result<size_t> got = ReadFullAt(m_block.fd, m_bytes, want, at, m_block.package);
    if (!got) return got;
    RC4(&m_rc4, *got, m_bytes, m_bytes);
    m_length = *got;
    m_pos += *got;
    return got;
  }
  uint8_t* Bytes() { return m_bytes; }
  // The checkpoint's place when the inflater has used all but `left` bytes
  // of the current piece and `bits` of the last byte it took.
  void Mark(size_t left, int bits, BlockCheckpoint& cp) const {
    const size_t used = m_length - left;
    cp.consumed = m_chunkStart + used;
    cp.bits = bits;
    cp.partial = bits == 0 ? 0 : used > 0 ? m_bytes[used - 1] : m_lastByte;
    cp.rc4 = m_chunkRc4;
    uint8_t skip[4096];  // the keystream up to the place
    for (size_t done = 0; done < used; done += sizeof skip) RC4(&cp.rc4, std::min(sizeof skip, used - done), m_bytes + done, skip);
  }
  // Bytes of the block read so far up to what the inflater left.
  uint64_t Consumed(size_t left) const { return m_pos - left; }
  // The byte after the deflate stream, deciphered; nothing at the end of the package.
  Result<std::optional<uint8_t>> ByteAfter(const uint8_t* nextIn, size_t left) {
    if (left > 0) return std::optional<uint8_t>(*nextIn);
    Result<size_t> got = Fill();
    if (!got) return got.error();
    if (*got == 0) return std::optional<uint8_t>();
    return std::optional<uint8_t>(m_bytes[0]);
  }

 private:
  const BlockPlace& m_block;
  RC4_KEY m_rc4;
  RC4_KEY m_chunkRc4{};
  uint64_t m_pos;             // block bytes read
  uint64_t m_chunkStart = 0;  // where the current piece starts in the block
  size_t m_length = 0;
  uint8_t m_lastByte;  // the last byte of the piece before
  uint8_t m_bytes[kChunk];
};

Status Damaged(const BlockPlace& block, std::string message) {
  return Status::Failure(block.package, kErrorInvalidData, std::move(message));
}

// The checks verify makes once the stream ended.
Status CheckEnd(const BlockPlace& block, uint64_t plain, std::optional<uint8_t> extra, uint64_t consumed) {
  if (plain != block.size) {
    return Damaged(block, "\"" + block.name + "\" holds " + std::to_string(plain) + " bytes, its record says " +
                              std::to_string(block.size));
  }
  if (!extra) return Damaged(block, "the block at " + Hex(block.offset) + " is cut short");
  if (*extra != 0) return Damaged(block, "the block of \"" + block.name + "\" lacks its closing zero byte");
  const uint64_t end = block.offset + consumed + 1;
  if (end == block.next) return Status::Success();
  if (block.nextName.empty()) {
    return Damaged(block, "the index starts at " + std::to_string(block.next) + ", not directly after the last block at " +
                              std::to_string(end));
  }
  return Damaged(block, "the block of \"" + block.nextName + "\" starts at " + std::to_string(block.next) +
                            ", not directly after the previous block at " + std::to_string(end));
}

}  // namespace

BlockCheckpoint BlockStart(const uint8_t* key) {
  BlockCheckpoint start;
  RC4_set_key(&start.rc4, int(kKeySize), key);
  return start;
}

Result<SpanEnd> DecodeSpan(const BlockPlace& block, const BlockCheckpoint& from, uint64_t until, const PlainSink& sink) {
  Inflater inflater;
  z_stream& z = inflater.z;
  if (inflateInit2(&z, -15) != Z_OK) return Status::Failure(block.package, kErrorNotEnoughMemory, "cannot start the decompressor");
  inflater.started = true;
  if (from.bits > 0 && inflatePrime(&z, from.bits, from.partial >> (8 - from.bits)) != Z_OK) {
    return Damaged(block, "the block at " + Hex(block.offset) + " is damaged (inflate failed)");
  }
  if (!from.window.empty() && inflateSetDictionary(&z, from.window.data(), uInt(from.window.size())) != Z_OK) {
    return Damaged(block, "the block at " + Hex(block.offset) + " is damaged (inflate failed)");
  }
  BlockInput input(block, from);
  PlainWindow window(from.window);
  uint64_t plain = from.plain;
  uint8_t out[65536];
  for (;;) {
    if (z.avail_in == 0) {
      Result<size_t> got = input.Fill();
      if (!got) return got.error();
      if (*got == 0) return Damaged(block, "the block at " + Hex(block.offset) + " is cut short");
      z.next_in = input.Bytes();
      z.avail_in = uInt(*got);
    }
    z.next_out = out;
    z.avail_out = sizeof out;
    const int r = inflate(&z, Z_BLOCK);
    const size_t produced = sizeof out - z.avail_out;
    if (produced > 0) {
      if (plain + produced > block.size) {
        return Damaged(block, "the block at " + Hex(block.offset) + " holds more than its recorded size");
      }
      const bool more = sink(plain, out, produced);
      window.Add(out, produced);
      plain += produced;
      if (!more) return SpanEnd{};
    }
    if (r == Z_STREAM_END) {
      Result<std::optional<uint8_t>> extra = input.ByteAfter(z.next_in, z.avail_in);
      if (!extra) return extra.error();
      if (Status ended = CheckEnd(block, plain, *extra, input.Consumed(z.avail_in)); !ended) return ended;
      SpanEnd end;
      end.streamEnded = true;
      return end;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) return Damaged(block, "the block at " + Hex(block.offset) + " is damaged (inflate failed)");
    // A deflate block ended here (not the last one): a place to resume.
    const bool blockEnd = (z.data_type & 128) != 0 && (z.data_type & 64) == 0;
    if (blockEnd && plain >= until && plain > from.plain) {
      SpanEnd end;
      BlockCheckpoint& next = end.next.emplace();
      next.plain = plain;
      input.Mark(z.avail_in, z.data_type & 7, next);
      next.window = window.Take();
      return end;
    }
  }
}

}  // namespace qorv
