#include "package/format/piece_deflate.h"

#include <zlib.h>

#include <cstring>

#include "platform/win32_error.h"

namespace qorv {
namespace {

// Frees the compressor whichever way DeflatePiece returns.
struct DeflateStream {
  z_stream z{};
  bool started = false;
  ~DeflateStream() {
    if (started) deflateEnd(&z);
  }
};

Status Failed(const char* what) { return Status::Failure({}, kErrorWriteFault, what); }

}  // namespace

// Makes room for at least want bytes, keeping the first keep.
void Reserve(PieceBytes& out, size_t want, size_t keep) {
  if (out.capacity >= want) return;
  std::unique_ptr<uint8_t[]> bigger(new uint8_t[want]);
  if (keep > 0) std::memcpy(bigger.get(), out.data.get(), keep);
  out.data = std::move(bigger);
  out.capacity = want;
}

Status DeflatePiece(const uint8_t* input, size_t dictionary, size_t count, bool last, PieceBytes& out) {
  out.size = 0;
  DeflateStream s;
  if (deflateInit2(&s.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Status::Failure({}, kErrorNotEnoughMemory, "The compressor could not be started");
  }
  s.started = true;
  if (dictionary > 0 && deflateSetDictionary(&s.z, input, uInt(dictionary)) != Z_OK) {
    return Failed("The compressor refused its dictionary");
  }
  // Room for the worst case at once, so one call does the whole piece; a
  // sync flush adds an empty stored block beyond what deflateBound counts.
  Reserve(out, size_t(deflateBound(&s.z, uLong(count))) + 64, 0);
  s.z.next_in = const_cast<Bytef*>(input + dictionary);
  s.z.avail_in = uInt(count);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    s.z.next_out = out.data.get() + out.size;
    s.z.avail_out = uInt(out.capacity - out.size);
    const int r = deflate(&s.z, flush);
    out.size = out.capacity - s.z.avail_out;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) return Failed("Compression failed");
    // A flush is complete once deflate leaves output room unused.
    if (!last && s.z.avail_in == 0 && s.z.avail_out > 0) break;
    Reserve(out, out.capacity * 2, out.size);
  }
  return Status::Success();
}

}  // namespace qorv
