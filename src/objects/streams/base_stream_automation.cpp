// The automation members of the stream object (IBaseStream): bytes, lines,
// texts and serialised values on top of its stream interface.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "automation/automation_values.h"
#include "objects/hresult_from.h"
#include "objects/streams/base_stream.h"
#include "objects/streams/char_counter.h"
#include "objects/streams/stream_copy.h"
#include "objects/streams/stream_from_variant.h"
#include "objects/streams/stream_storage.h"
#include "objects/streams/variant_serialisation.h"
#include "platform/text_conversion.h"

namespace qorv {
namespace {

// The largest byte array or text the automation members hand out at once.
constexpr uint64_t kMaxAutomationBytes = 2147483647;
// Without a known size one Read takes at most this much.
constexpr ULONG kUnknownSizeReadCap = 1 << 20;

// Truncates toward zero; false for NaN and values beyond 64 bits.
bool TruncateToInt64(double value, int64_t& out) {
  // The negated range test also rejects NaN, since every comparison with NaN is false; the upper
  // bound is exclusive because 2^63 itself does not fit in int64_t. Example: 3.9 gives 3 and -3.9
  // gives -3.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  out = int64_t(value);
  return true;
}

// A count argument of CopyTo and CopyFrom: negative or not a number is all.
uint64_t CopyCount(double count) {
  // A missing count arrives from the dispatcher as -1, so it lands here and copies everything to
  // the end.
  if (std::isnan(count) || count < 0) return kCopyAll;
  // Values at or above the largest uint64_t would overflow the conversion, so they also mean
  // everything. Example: 10.7 copies 10 bytes.
  if (count >= 18446744073709551615.0) return kCopyAll;
  return uint64_t(count);
}

// FILETIME to an automation DATE, whole seconds, no time-zone change.
DATE DateFromFileTime(const FILETIME& time) {
  // The FILETIME tick count is split over two 32-bit halves; joining them gives the full count of
  // 100-nanosecond ticks since 1601.
  const uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr double kDaysFrom1601To1899 = 109205;  // 1601-01-01 to 1899-12-30
  // The division drops the part below a second. Example: 864000000000 ticks is 86400 seconds, one
  // day after 1601-01-01, which gives 1 - 109205 = -109204.
  const uint64_t seconds = ticks / 10000000;
  // Whole days and the fraction of the day are computed separately, so the integer division keeps
  // full precision before the value becomes a double.
  return double(seconds / 86400) - kDaysFrom1601To1899 + double(seconds % 86400) / 86400.0;
}

HRESULT StoreNewText(std::u16string_view text, BSTR* out) { return StoreText(text, out); }

HRESULT StoreByteString(const std::string& bytes, VARIANT* out) {
  return StoreBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), out);
}

}  // namespace

// --- IBaseStream

HRESULT CBaseStream::get_CodePage(LONG* codePage) {
  *codePage = m_codePage;
  return S_OK;
}

HRESULT CBaseStream::put_CodePage(LONG codePage) {
  if (codePage < 0 || !IsKnownCodePage(UINT(codePage))) return E_INVALIDARG;
  m_codePage = codePage;
  return S_OK;
}

HRESULT CBaseStream::get_EOS(VARIANT_BOOL* atEnd) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  // A pending line end has to be settled first: the refill drops its partner byte if that byte
  // comes next, and only after that is it clear whether data remains.
  if (m_pending) {
    const HRESULT hr = RefillUntilData();
    if (FAILED(hr)) return hr;
  }
  // Unread bytes in the read-ahead mean the end has not been reached, without asking the
  // underlying stream.
  if (Unread() > 0) {
    *atEnd = VARIANT_FALSE;
    return S_OK;
  }
  // The read-ahead is empty here, so the raw position is where the next byte would come from. A
  // position beyond the size also counts as the end.
  uint64_t position = 0, size = 0;
  HRESULT hr = RawSeek(0, STREAM_SEEK_CUR, &position);
  if (SUCCEEDED(hr)) hr = StatSize(size);
  if (FAILED(hr)) return hr;
  *atEnd = position >= size ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CBaseStream::get_Handle(LONG* handle) {
  const int fd = m_fd.load();
  *handle = fd >= 0 ? fd : 0;
  return S_OK;
}

HRESULT CBaseStream::get_lastModify(DATE* written) {
  STATSTG stat{};
  // The time is whatever the underlying file or stream reports through Stat.
  const HRESULT hr = Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  *written = DateFromFileTime(stat.mtime);
  return S_OK;
}

HRESULT CBaseStream::get_Position(DOUBLE* position) {
  uint64_t at = 0;
  // The logical position leaves out the bytes still held in the read-ahead, so Position matches
  // what the next Read returns.
  const HRESULT hr = LogicalPosition(at);
  if (SUCCEEDED(hr)) *position = double(at);
  return hr;
}

HRESULT CBaseStream::put_Position(DOUBLE position) {
  int64_t at = 0;
  if (!TruncateToInt64(position, at)) return DISP_E_OVERFLOW;
  LARGE_INTEGER move;
  move.QuadPart = at;
  // A negative value counts back from the end. Example: -10 seeks ten bytes before the end. A
  // value of 0 seeks to the start.
  return Seek(move, at >= 0 ? STREAM_SEEK_SET : STREAM_SEEK_END, nullptr);
}

HRESULT CBaseStream::get_Size(DOUBLE* size) {
  uint64_t bytes = 0;
  const HRESULT hr = StatSize(bytes);
  if (SUCCEEDED(hr)) *size = double(bytes);
  return hr;
}

HRESULT CBaseStream::put_Size(DOUBLE size) {
  int64_t bytes = 0;
  // A negative size, taken as unsigned, is at least 4 GiB: out of range.
  if (!TruncateToInt64(size, bytes) || bytes < 0) return DISP_E_OVERFLOW;
  ULARGE_INTEGER value;
  value.QuadPart = uint64_t(bytes);
  return SetSize(value);
}

HRESULT CBaseStream::get_Type(SHORT* type) {
  *type = SHORT(m_kind.load());
  return S_OK;
}

HRESULT CBaseStream::Read(LONG count, VARIANT* data) {
  VariantInit(data);
  // A zero count returns an empty VARIANT and succeeds without touching the stream.
  if (count == 0) return S_OK;
  uint64_t size = 0, position = 0;
  // The extent is known only when both the size and the logical position are available. Without
  // it, a negative count reads to the end and a positive count is capped.
  const bool extentKnown = SUCCEEDED(StatSize(size)) && SUCCEEDED(LogicalPosition(position));
  const uint64_t rest = size > position ? size - position : 0;
  // A negative count means the rest of the data.
  if (count < 0) {
    if (!extentKnown) {
      std::string all;
      const HRESULT hr = ReadAll(all, kEndOfDataResult);
      return FAILED(hr) ? hr : StoreByteString(all, data);
    }
    // The rest must fit into one automation byte array.
    if (rest > kMaxAutomationBytes) return DISP_E_OVERFLOW;
    // Asking for the rest at the end gives the end-of-data result, not an empty array.
    if (rest == 0) return kEndOfDataResult;
    count = LONG(rest);
  }
  // One read; the buffer is no larger than what can still come.
  ULONG want = ULONG(count);
  // The request is clamped to the rest, but kept at least 1, so a read at or past the end still
  // reaches the stream and reports the end. Example: count 100, size 50, position 40 gives want
  // 10.
  if (extentKnown)
    want = ULONG(std::min<uint64_t>(want, std::max<uint64_t>(rest, 1)));
  else
    want = std::min(want, kUnknownSizeReadCap);
  std::vector<uint8_t> bytes(want);
  ULONG got = 0;
  const HRESULT hr = Read(bytes.data(), want, &got);
  if (FAILED(hr)) return hr;
  // Zero bytes read is reported as the end of data, not as an empty array.
  if (got == 0) return kEndOfDataResult;
  bytes.resize(got);
  return StoreBytes(bytes, data);
}

HRESULT CBaseStream::Write(VARIANT data) {
  VARIANT holder;
  VariantInit(&holder);
  VariantByteView bytes;
  // holder owns any converted copy that VariantBytes makes. It is cleared only after the write, so
  // the byte view stays valid during Write. Empty data writes nothing and succeeds.
  HRESULT hr = VariantBytes(data, holder, bytes);
  if (SUCCEEDED(hr) && bytes.size > 0) {
    ULONG written = 0;
    hr = Write(bytes.data, bytes.size, &written);
  }
  VariantClear(&holder);
  return hr;
}

HRESULT CBaseStream::ReadLine(BSTR* line) {
  std::string bytes;
  const HRESULT hr = ReadByteLine(bytes);
  if (FAILED(hr)) return hr;
  // The conversion to text uses the stream's code page for as long as the scope lasts.
  CodePageScope scope(UINT(m_codePage.load()));
  return StoreNewText(ToWide(bytes), line);
}

HRESULT CBaseStream::WriteText(BSTR text) {
  std::string bytes;
  {
    // The scope sits in its own block, so it ends before the write.
    CodePageScope scope(UINT(m_codePage.load()));
    bytes = ToNarrow(BstrView(text));
  }
  if (bytes.empty()) return S_OK;
  ULONG written = 0;
  return Write(bytes.data(), ULONG(bytes.size()), &written);
}

HRESULT CBaseStream::WriteLine(BSTR text) {
  std::string bytes;
  {
    CodePageScope scope(UINT(m_codePage.load()));
    bytes = ToNarrow(BstrView(text));
  }
  // CR LF is always appended, so WriteLine with its default empty text writes a bare line end.
  bytes += "\r\n";
  ULONG written = 0;
  return Write(bytes.data(), ULONG(bytes.size()), &written);
}

HRESULT CBaseStream::WriteBlankLines(SHORT count) {
  if (count < 0) return E_INVALIDARG;
  // Blank lines are written in runs of at most 128 CR LF pairs taken from one static string.
  // Example: 300 lines become writes of 256, 256 and 88 bytes.
  static constexpr int kPairsPerWrite = 128;
  static const std::string pairs = [] {
    std::string s;
    for (int i = 0; i < kPairsPerWrite; ++i) s += "\r\n";
    return s;
  }();
  for (int left = count; left > 0;) {
    const int now = std::min(left, kPairsPerWrite);
    ULONG written = 0;
    const HRESULT hr = Write(pairs.data(), ULONG(2 * now), &written);
    // On a failure the lines already written stay in place.
    if (FAILED(hr)) return hr;
    left -= now;
  }
  return S_OK;
}

HRESULT CBaseStream::ReadRawLine(VARIANT* bytes) {
  VariantInit(bytes);
  std::string line;
  const HRESULT hr = ReadByteLine(line);
  if (FAILED(hr)) return hr;
  return StoreByteString(line, bytes);
}

HRESULT CBaseStream::ReadText(LONG count, BSTR* text) {
  if (count < 0) {
    uint64_t size = 0, position = 0;
    // With a known extent, the byte count of the rest becomes the count. The character loop below
    // then stops at the end of the data at the latest.
    if (SUCCEEDED(StatSize(size)) && SUCCEEDED(LogicalPosition(position))) {
      const uint64_t rest = size > position ? size - position : 0;
      if (rest > kMaxAutomationBytes) return DISP_E_OVERFLOW;
      count = LONG(rest);
    }
  }
  CodePageScope scope(UINT(m_codePage.load()));
  // The count is still negative only when the extent is unknown, so everything is read.
  if (count < 0) {
    std::string all;
    const HRESULT hr = ReadAll(all, kEndOfDataResult);
    return FAILED(hr) ? hr : StoreNewText(ToWide(all), text);
  }
  // A zero count gives empty text, not the end-of-data result.
  if (count == 0) return StoreNewText(u"", text);

  std::string collected;
  {
    BusyScope guard(m_guard);
    if (!guard.Ok()) return guard.Result();
    // Bytes are taken straight out of the read-ahead under the guard, so a later line read does
    // not see them again.
    EnsureBuffer();
    CCharCounter counter(ThreadCodePage());
    LONG done = 0;
    while (done < count) {
      if (m_next == m_fill) {
        const HRESULT hr = RefillUntilData();
        if (FAILED(hr)) return hr;
        // An empty read-ahead after the refill means the data has ended; whatever has been
        // collected is returned.
        if (m_next == m_fill) break;
      }
      while (m_next < m_fill && done < count) {
        const uint8_t b = m_buffer[m_next++];
        collected.push_back(char(b));
        // done grows by what the counter's Feed returns for each byte under the thread's code
        // page, so count is measured in the counter's units rather than in bytes.
        done += counter.Feed(b);
      }
    }
  }
  // The end-of-data result is returned only when no byte at all was read.
  if (collected.empty()) return kEndOfDataResult;
  return StoreNewText(ToWide(collected), text);
}

HRESULT CBaseStream::ReadVariant(SHORT flags, VARIANT* value) {
  VariantInit(value);
  // The flags are set before the call because the serialisation call takes only the value and this
  // stream.
  SetSerialisationFlags(WORD(flags));
  return ReadVariantData(value, this);
}

HRESULT CBaseStream::WriteVariant(VARIANT value, SHORT flags) {
  SetSerialisationFlags(WORD(flags));
  return WriteVariantData(value, this);
}

ULONG CBaseStream::CopyPieceWith(IStream* other) const {
  const CBaseStream* native = NativeStream(other);
  // The large piece is used only when both sides are this program's stream objects on a file or a
  // memory buffer; any other partner gets kCopyPiece.
  return OnOwnStorage() && native && native->OnOwnStorage() ? kNativeCopyPiece : kCopyPiece;
}

HRESULT CBaseStream::CopyTo(VARIANT destination, DOUBLE count) {
  ComPtr<IStream> target;
  // A destination that cannot be turned into a stream fails here, before any byte moves.
  const HRESULT hr = StreamFromVariant(destination, false, target.Put());
  if (FAILED(hr)) return hr;
  return CopyStreamData(this, target.Get(), CopyCount(count), nullptr, nullptr, CopyPieceWith(target.Get()));
}

HRESULT CBaseStream::CopyFrom(VARIANT source, DOUBLE count) {
  ComPtr<IStream> origin;
  const HRESULT hr = StreamFromVariant(source, true, origin.Put());
  if (FAILED(hr)) return hr;
  return CopyStreamData(origin.Get(), this, CopyCount(count), nullptr, nullptr, CopyPieceWith(origin.Get()));
}

HRESULT CBaseStream::setEOS() {
  uint64_t position = 0;
  // The stream is cut at the logical position, so any bytes still unread in the read-ahead and
  // everything after them are removed.
  const HRESULT hr = LogicalPosition(position);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER size;
  size.QuadPart = position;
  return SetSize(size);
}

}  // namespace qorv
