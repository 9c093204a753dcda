/*
 * A stream object that reads and writes either a file descriptor it owns or an inner IStream (a
 * memory buffer from Open, or a stream given to Attach or TakeInner), and offers both IStream and
 * automation members. Reads pass through a read-ahead buffer in which m_next is the next unread
 * byte and m_fill the count of buffered bytes. When a line ends on the last buffered byte, that CR
 * or LF stays in m_pending so that the next refill can skip its partner. Position, Seek, Write and
 * SetSize subtract buffered but unread bytes, so callers see one logical position. Members such as
 * Read, Write, Seek and Close take a BusyScope on m_guard and return its result when it is not Ok.
 */
#include "automation/streams/base_stream.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "automation/automation_values.h"
#include "automation/streams/char_counter.h"
#include "automation/streams/stream_copy.h"
#include "automation/streams/stream_from_variant.h"
#include "automation/streams/stream_storage.h"
#include "automation/streams/variant_serialisation.h"
#include "platform/share_table.h"
#include "platform/text_conversion.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr uint8_t kCR = 13, kLF = 10;
// Returned by the automation read members when no byte is left, and by Load when its source ends
// early.
constexpr HRESULT kEndOfFile = HRESULT_FROM_WIN32(kErrorHandleEof);
// The largest byte array or text the automation members hand out at once.
constexpr uint64_t kMaxAutomationBytes = 2147483647;
// Without a known size one Read takes at most this much.
constexpr ULONG kUnknownSizeReadCap = 1 << 20;

// A CR is paired with a following LF and an LF with a following CR, so both "\r\n" and "\n\r" end
// one line.
uint8_t Partner(uint8_t lineEnd) { return lineEnd == kCR ? kLF : kCR; }

HRESULT LastErrnoResult() { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno)); }

// Truncates toward zero; false for NaN and values beyond 64 bits.
bool TruncateToInt64(double value, int64_t& out) {
  // The negated test also rejects NaN, for which every comparison is false. The upper bound, 2^63,
  // is exclusive because INT64_MAX has no exact double.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  out = int64_t(value);
  return true;
}

// A count argument of CopyTo and CopyFrom: negative or not a number is all.
uint64_t CopyCount(double count) {
  // For example -1 or NaN copies everything, and 10.7 copies 10 bytes. Values from 2^64 up also
  // mean all.
  if (std::isnan(count) || count < 0) return kCopyAll;
  if (count >= 18446744073709551615.0) return kCopyAll;
  return uint64_t(count);
}

// FILETIME to an automation DATE, whole seconds, no time-zone change.
DATE DateFromFileTime(const FILETIME& time) {
  // FILETIME counts 100 ns ticks from 1601, so dividing by 10,000,000 drops fractions of a second.
  // Whole days and the fraction of the day are added separately, so 12 hours past a day boundary
  // adds 0.5.
  const uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr double kDaysFrom1601To1899 = 109205;  // 1601-01-01 to 1899-12-30
  const uint64_t seconds = ticks / 10000000;
  return double(seconds / 86400) - kDaysFrom1601To1899 + double(seconds % 86400) / 86400.0;
}

void PutDouble(uint8_t* out, double value) {
  // The bytes are written least significant first whatever the host's order, so a Save header
  // reads back the same in Load.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
}

double GetDouble(const uint8_t* in) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(in[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

HRESULT StoreNewText(std::u16string_view text, BSTR* out) { return StoreText(text, out); }

HRESULT StoreByteString(const std::string& bytes, VARIANT* out) {
  return StoreBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), out);
}

}  // namespace

CBaseStream::CBaseStream() = default;

CBaseStream::~CBaseStream() {
  const int fd = m_fd.exchange(-1);
  if (fd >= 0) CloseSharedFile(fd);
}

ComPtr<CBaseStream> CBaseStream::Create() { return MakeObject<CBaseStream>(); }

void* CBaseStream::OwnInterface(REFIID iid) {
  // IDispatch maps to IBaseStream, so automation callers reach the automation members. IStream and
  // ISequentialStream share the one IStream base.
  if (iid == IID_IDispatch || iid == IID_IBaseStream) return static_cast<IBaseStream*>(this);
  if (iid == IID_IStream || iid == IID_ISequentialStream) return static_cast<IStream*>(this);
  if (iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IPersistStreamInit)
    return static_cast<IPersistStreamInit*>(this);
  return nullptr;
}

HRESULT CBaseStream::FindInterface(REFIID iid, void** object) {
  // The class id returns the object's IObjectSafety base; NativeStream relies on this to recognise
  // its own objects behind any interface.
  if (iid == CLSID_BaseStream) return Hand(static_cast<IObjectSafety*>(this), object);
  return CAutoObject::FindInterface(iid, object);
}

CBaseStream* NativeStream(IUnknown* object) {
  if (!object) return nullptr;
  IObjectSafety* primary = nullptr;
  if (FAILED(object->QueryInterface(CLSID_BaseStream, reinterpret_cast<void**>(&primary))) || !primary)
    return nullptr;
  // The reference is released at once, so the returned pointer is borrowed and is valid only while
  // the caller holds object.
  auto* stream = dynamic_cast<CBaseStream*>(static_cast<CAutoObject*>(primary));
  primary->Release();
  return stream;
}

// --- The underlying stream

HRESULT CBaseStream::RawRead(void* data, ULONG size, ULONG* read) {
  *read = 0;
  // An inner stream takes precedence. Every method that installs one first runs CloseLocked, which
  // sets the descriptor to -1.
  if (m_inner) return m_inner->Read(data, size, read);
  const int fd = m_fd.load();
  if (fd < 0) return E_HANDLE;
  ssize_t got;
  // Reads interrupted by a signal are retried. A short read, including 0 bytes at end of file,
  // gives S_FALSE.
  do got = ::read(fd, data, size);
  while (got < 0 && errno == EINTR);
  if (got < 0) return LastErrnoResult();
  *read = ULONG(got);
  return ULONG(got) < size ? S_FALSE : S_OK;
}

HRESULT CBaseStream::RawWrite(const void* data, ULONG size, ULONG* written) {
  ULONG done = 0;
  HRESULT hr = S_OK;
  if (m_inner) {
    hr = m_inner->Write(data, size, &done);
  } else if (m_fd.load() < 0) {
    hr = E_HANDLE;
  } else {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // write may put fewer bytes than asked, so the loop continues until all are written. On an
    // error, the bytes already written are still reported through written.
    while (done < size) {
      const ssize_t put = ::write(m_fd.load(), bytes + done, size - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        hr = LastErrnoResult();
        break;
      }
      done += ULONG(put);
    }
  }
  if (written) *written = done;
  return hr;
}

HRESULT CBaseStream::RawSeek(int64_t move, DWORD origin, uint64_t* position) {
  if (m_inner) {
    LARGE_INTEGER li;
    li.QuadPart = move;
    ULARGE_INTEGER at{};
    const HRESULT hr = m_inner->Seek(li, origin, &at);
    if (SUCCEEDED(hr) && position) *position = at.QuadPart;
    return hr;
  }
  const int fd = m_fd.load();
  if (fd < 0) return E_HANDLE;
  // Seeking by descriptor is offered only for the file kind.
  if (m_kind != kStreamFile) return E_NOTIMPL;
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  // STREAM_SEEK_SET, CUR and END index this table in that order. Origins above END were rejected
  // just before, so the index stays in range.
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = ::lseek(fd, off_t(move), kWhence[origin]);
  if (at < 0) return LastErrnoResult();
  if (position) *position = uint64_t(at);
  return S_OK;
}

HRESULT CBaseStream::RawStat(STATSTG& stat) {
  stat = STATSTG{};
  if (m_inner) return m_inner->Stat(&stat, STATFLAG_NONAME);
  const int fd = m_fd.load();
  if (fd < 0) return E_HANDLE;
  if (m_kind != kStreamFile) return E_NOTIMPL;
  FileTimes times;
  if (const uint32_t error = GetFileTimes(fd, times)) return HRESULT_FROM_WIN32(error);
  stat.type = DWORD(m_kind.load());
  stat.cbSize.QuadPart = times.size;
  stat.ctime = times.created;
  stat.atime = times.accessed;
  stat.mtime = times.written;
  return S_OK;
}

// --- Read-ahead

void CBaseStream::EnsureBuffer() {
  // Allocated on first use and kept until the object goes.
  if (!m_buffer) m_buffer = std::make_unique<uint8_t[]>(kReadAheadSize);
}

HRESULT CBaseStream::Refill(ULONG* got) {
  EnsureBuffer();
  // Unread bytes move to the front so that new data appends after them. For example, m_next 3 and
  // m_fill 10 move bytes 3..9 to 0..6, set m_fill to 7, and read into the buffer from offset 7.
  // When everything has been consumed, the buffer simply restarts at 0.
  if (m_next == m_fill) {
    m_fill = 0;
  } else if (m_next > 0) {
    std::memmove(m_buffer.get(), m_buffer.get() + m_next, m_fill - m_next);
    m_fill -= m_next;
  }
  m_next = 0;
  ULONG read = 0;
  const HRESULT hr = RawRead(m_buffer.get() + m_fill, kReadAheadSize - m_fill, &read);
  if (got) *got = read;
  if (FAILED(hr)) return hr;
  m_fill += read;
  // Since m_pending is only left when the buffer was fully consumed, any byte now present is new.
  // A matching partner is skipped, and pending is cleared in either case. When the read brings
  // nothing, pending stays set for a later refill.
  if (m_pending && m_fill > 0) {
    if (m_buffer[0] == Partner(m_pending)) m_next = 1;
    m_pending = 0;
  }
  return S_OK;
}

HRESULT CBaseStream::RefillUntilData() {
  // A refill that only drops a pending partner leaves nothing unread; the
  // data ends only when a read delivers nothing.
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = Refill(&got);
    if (FAILED(hr) || Unread() > 0 || got == 0) return hr;
  }
}

HRESULT CBaseStream::DropReadAhead() {
  if (Unread() > 0) {
    // Moving the underlying position back by the unread count makes it equal the logical position.
    // If that seek fails, the buffered bytes are kept.
    const HRESULT hr = RawSeek(-int64_t(Unread()), STREAM_SEEK_CUR, nullptr);
    if (FAILED(hr)) return hr;
  }
  EmptyReadAhead();
  return S_OK;
}

HRESULT CBaseStream::LogicalPosition(uint64_t& position) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  // A pending line end is resolved first, so a CR LF split across two refills is counted past both
  // bytes.
  if (m_pending) {
    const HRESULT hr = RefillUntilData();
    if (FAILED(hr)) return hr;
  }
  uint64_t raw = 0;
  const HRESULT hr = RawSeek(0, STREAM_SEEK_CUR, &raw);
  if (FAILED(hr)) return hr;
  // The raw position minus the buffered unread bytes, floored at 0. For example, raw 4096 with 100
  // unread gives 3996.
  position = raw >= Unread() ? raw - Unread() : 0;
  return S_OK;
}

HRESULT CBaseStream::StatSize(uint64_t& size) {
  STATSTG stat{};
  const HRESULT hr = Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) size = stat.cbSize.QuadPart;
  return hr;
}

// Collects the bytes before the next CR or LF across refills, without the line end. A last line
// with no line end returns S_OK. End of file is reported only when no byte was read at all.
HRESULT CBaseStream::ReadByteLine(std::string& line) {
  line.clear();
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  EnsureBuffer();
  for (;;) {
    if (m_next == m_fill) {
      const HRESULT hr = RefillUntilData();
      if (FAILED(hr)) return hr;
      if (m_next == m_fill) return line.empty() ? kEndOfFile : S_OK;
    }
    const uint8_t* begin = m_buffer.get() + m_next;
    const uint8_t* end = m_buffer.get() + m_fill;
    const uint8_t* stop = std::find_if(begin, end, [](uint8_t b) { return b == kCR || b == kLF; });
    line.append(reinterpret_cast<const char*>(begin), size_t(stop - begin));
    m_next = ULONG(stop - m_buffer.get());
    if (stop == end) continue;
    const uint8_t lineEnd = *stop;
    ++m_next;
    // A partner already in the buffer is skipped now. When the line end was the last buffered
    // byte, nobody knows yet whether a partner follows, so it waits in m_pending.
    if (m_next < m_fill) {
      if (m_buffer[m_next] == Partner(lineEnd)) ++m_next;
      m_pending = 0;
    } else {
      m_pending = lineEnd;
    }
    return S_OK;
  }
}

// Reads 64 KiB pieces until a read yields nothing, and fails with DISP_E_OVERFLOW past 0xFFFFFFFF
// bytes in all. emptyResult decides what an empty stream returns.
HRESULT CBaseStream::ReadAll(std::string& bytes, HRESULT emptyResult) {
  bytes.clear();
  std::vector<uint8_t> piece(64 * 1024);
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = Read(piece.data(), ULONG(piece.size()), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    if (bytes.size() + got > 0xFFFFFFFFull) return DISP_E_OVERFLOW;
    bytes.append(reinterpret_cast<const char*>(piece.data()), got);
  }
  return bytes.empty() ? emptyResult : S_OK;
}

// --- IStream

HRESULT CBaseStream::Read(void* data, ULONG size, ULONG* read) {
  ULONG got = 0;
  if (read) *read = 0;
  if (!data) return STG_E_INVALIDPOINTER;
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  // Resolving a pending line end first keeps its partner byte from being handed out as data.
  if (m_pending) {
    const HRESULT hr = Refill();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = S_OK;
  // Buffered bytes are served on their own, even when fewer than size. Only an empty buffer reads
  // the underlying stream directly, bypassing the read-ahead. A Read can therefore return fewer
  // bytes than asked without being at the end.
  if (Unread() > 0) {
    got = std::min(size, Unread());
    std::memcpy(data, m_buffer.get() + m_next, got);
    m_next += got;
  } else if (size > 0) {
    hr = RawRead(data, size, &got);
  }
  if (read) *read = got;
  return hr;
}

HRESULT CBaseStream::Write(const void* data, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!data) return STG_E_INVALIDPOINTER;
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_kind == kStreamFile) {
    // A file has one position: write where the reader stands, not behind
    // the read-ahead.
    if (m_pending) {
      const HRESULT hr = Refill();
      if (FAILED(hr)) return hr;
    }
    const HRESULT hr = DropReadAhead();
    if (FAILED(hr)) return hr;
  }
  return RawWrite(data, size, written);
}

HRESULT CBaseStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  int64_t offset = move.QuadPart;
  if (origin == STREAM_SEEK_CUR) {
    // Resolve a pending line end first, so that the position is that of
    // the next line.
    if (m_pending) {
      const HRESULT hr = RefillUntilData();
      if (FAILED(hr)) return hr;
    }
    // Relative moves are counted from the logical position. Moving +10 with 100 bytes unread seeks
    // -90 on the underlying stream.
    offset -= int64_t(Unread());
  }
  uint64_t at = 0;
  const HRESULT hr = RawSeek(offset, origin, &at);
  if (FAILED(hr)) return hr;
  // The buffered bytes belong to the old position, so any successful seek discards them. A failed
  // seek keeps them.
  EmptyReadAhead();
  if (position) position->QuadPart = at;
  return hr;
}

HRESULT CBaseStream::SetSize(ULARGE_INTEGER size) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (!m_inner && m_fd.load() < 0) return E_HANDLE;
  if (!m_inner && m_kind != kStreamFile) return E_NOTIMPL;
  // Unread bytes are given back first, so that the underlying position matches the logical one
  // before the size changes.
  HRESULT hr = DropReadAhead();
  if (FAILED(hr)) return hr;
  if (m_inner) return m_inner->SetSize(size);
  // off_t is signed, so sizes above INT64_MAX cannot be passed to ftruncate.
  if (size.QuadPart > uint64_t(INT64_MAX)) return HRESULT_FROM_WIN32(kErrorInvalidParameter);
  if (::ftruncate(m_fd.load(), off_t(size.QuadPart)) != 0) return LastErrnoResult();
  return S_OK;
}

HRESULT CBaseStream::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  uint64_t r = 0, w = 0;
  const HRESULT hr = CopyStreamData(this, target, size.QuadPart, &r, &w);
  if (read) read->QuadPart = r;
  if (written) written->QuadPart = w;
  return hr;
}

HRESULT CBaseStream::Commit(DWORD flags) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  // Commit, Revert and Clone exist only through an inner stream. A file descriptor answers
  // E_NOTIMPL and a closed stream E_HANDLE.
  if (m_inner) return m_inner->Commit(flags);
  return m_fd.load() >= 0 ? E_NOTIMPL : E_HANDLE;
}

HRESULT CBaseStream::Revert() {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->Revert();
  return m_fd.load() >= 0 ? E_NOTIMPL : E_HANDLE;
}

HRESULT CBaseStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->Clone(copy);
  return m_fd.load() >= 0 ? E_NOTIMPL : E_HANDLE;
}

HRESULT CBaseStream::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->LockRegion(offset, size, lockType);
  if (m_fd.load() < 0) return E_HANDLE;
  if (m_kind != kStreamFile) return E_NOTIMPL;
  return HRESULT_FROM_WIN32(LockFileRegion(m_fd.load(), offset.QuadPart, size.QuadPart));
}

HRESULT CBaseStream::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->UnlockRegion(offset, size, lockType);
  if (m_fd.load() < 0) return E_HANDLE;
  if (m_kind != kStreamFile) return E_NOTIMPL;
  return HRESULT_FROM_WIN32(UnlockFileRegion(m_fd.load(), offset.QuadPart, size.QuadPart));
}

HRESULT CBaseStream::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  return RawStat(*stat);
}

// --- Opening and closing

HRESULT CBaseStream::CloseLocked() {
  uint32_t error = kErrorSuccess;
  // The exchange leaves -1 behind, so the descriptor is closed once and the destructor finds
  // nothing left to close. The other fields are reset whatever the close returns.
  const int fd = m_fd.exchange(-1);
  if (fd >= 0) error = CloseSharedFile(fd);
  m_kind = kStreamClosed;
  m_codePage = 0;
  m_inner = nullptr;
  EmptyReadAhead();
  return HRESULT_FROM_WIN32(error);
}

HRESULT CBaseStream::Close() {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  return CloseLocked();
}

HRESULT CBaseStream::TakeFile(int fd) {
  BusyScope guard(m_guard);
  // The descriptor is closed even when the guard fails, so the call owns fd in every case.
  if (!guard.Ok()) {
    CloseSharedFile(fd);
    return guard.Result();
  }
  CloseLocked();
  m_fd = fd;
  m_kind = kStreamFile;
  return S_OK;
}

HRESULT CBaseStream::TakeInner(ComPtr<IStream> inner) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  // m_kind stays kStreamClosed from CloseLocked; only Open and Attach set a kind for inner
  // streams.
  CloseLocked();
  m_inner = std::move(inner);
  return S_OK;
}

HRESULT CBaseStream::Open(LONG memoryLimit) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  CloseLocked();
  ComPtr<IStream> buffer;
  const HRESULT hr = CreateBufferStream(ULONG(memoryLimit), buffer.Put());
  if (FAILED(hr)) return hr;
  m_inner = std::move(buffer);
  m_kind = kStreamMemory;
  return S_OK;
}

HRESULT CBaseStream::Attach(IUnknown* stream) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  CloseLocked();
  // The previous stream is already closed, even when the new one is then rejected.
  if (!stream) return DISP_E_TYPEMISMATCH;
  // Reading from itself would never end.
  if (NativeStream(stream) == this) return E_INVALIDARG;
  ComPtr<IStream> inner;
  if (FAILED(stream->QueryInterface(IID_IStream, inner.PutVoid())) || !inner) return DISP_E_TYPEMISMATCH;
  m_inner = std::move(inner);
  STATSTG stat{};
  // The kind comes from the inner stream's STATSTG type. If Stat fails, the stream keeps the
  // closed kind.
  if (SUCCEEDED(m_inner->Stat(&stat, STATFLAG_NONAME))) m_kind = LONG(stat.type);
  return S_OK;
}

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
  // A pending partner byte is consumed first, so that it is not mistaken for data that remains.
  if (m_pending) {
    const HRESULT hr = RefillUntilData();
    if (FAILED(hr)) return hr;
  }
  // Buffered bytes mean not at the end. Otherwise the underlying position is compared with the
  // size.
  if (Unread() > 0) {
    *atEnd = VARIANT_FALSE;
    return S_OK;
  }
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
  const HRESULT hr = Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  *written = DateFromFileTime(stat.mtime);
  return S_OK;
}

HRESULT CBaseStream::get_Position(DOUBLE* position) {
  uint64_t at = 0;
  const HRESULT hr = LogicalPosition(at);
  if (SUCCEEDED(hr)) *position = double(at);
  return hr;
}

HRESULT CBaseStream::put_Position(DOUBLE position) {
  int64_t at = 0;
  if (!TruncateToInt64(position, at)) return DISP_E_OVERFLOW;
  LARGE_INTEGER move;
  move.QuadPart = at;
  // Fractions are truncated toward zero. A negative value counts back from the end, so -5 seeks to
  // 5 bytes before it, while -0.5 becomes 0 and seeks to the start.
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
  if (!TruncateToInt64(size, bytes)) return DISP_E_OVERFLOW;
  // Values outside 64 bits give DISP_E_OVERFLOW, and negative sizes give E_INVALIDARG.
  if (bytes < 0) return E_INVALIDARG;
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
  if (count == 0) return S_OK;
  uint64_t size = 0, position = 0;
  // The extent is unknown when either Stat or LogicalPosition fails, for instance E_NOTIMPL on a
  // descriptor of another kind. rest counts the bytes from the logical position to the end.
  const bool extentKnown = SUCCEEDED(StatSize(size)) && SUCCEEDED(LogicalPosition(position));
  const uint64_t rest = size > position ? size - position : 0;
  // A negative count reads to the end. With an unknown size it collects everything by repeated
  // reads; otherwise it makes one read of the remaining bytes, refused above kMaxAutomationBytes.
  if (count < 0) {
    if (!extentKnown) {
      std::string all;
      const HRESULT hr = ReadAll(all, kEndOfFile);
      return FAILED(hr) ? hr : StoreByteString(all, data);
    }
    if (rest > kMaxAutomationBytes) return DISP_E_OVERFLOW;
    if (rest == 0) return kEndOfFile;
    count = LONG(rest);
  }
  // One read; the buffer is no larger than what can still come.
  ULONG want = ULONG(count);
  // With a known extent the buffer shrinks to what remains, but keeps at least 1 byte so that a
  // read at the end still reaches the stream. For example, 1000 asked with 300 left reads 300.
  // With an unknown extent, one call returns at most 1 MiB.
  if (extentKnown)
    want = ULONG(std::min<uint64_t>(want, std::max<uint64_t>(rest, 1)));
  else
    want = std::min(want, kUnknownSizeReadCap);
  std::vector<uint8_t> bytes(want);
  ULONG got = 0;
  const HRESULT hr = Read(bytes.data(), want, &got);
  if (FAILED(hr)) return hr;
  // Nothing read means end of file, not an empty byte array.
  if (got == 0) return kEndOfFile;
  bytes.resize(got);
  return StoreBytes(bytes, data);
}

HRESULT CBaseStream::Write(VARIANT data) {
  VARIANT holder;
  VariantInit(&holder);
  VariantByteView bytes;
  HRESULT hr = VariantBytes(data, holder, bytes);
  // Empty data writes nothing and succeeds. holder frees any copy that VariantBytes made for the
  // view.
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
  // CodePageScope sets the conversion code page for this thread while ToWide runs.
  CodePageScope scope(UINT(m_codePage.load()));
  return StoreNewText(ToWide(bytes), line);
}

HRESULT CBaseStream::WriteText(BSTR text) {
  std::string bytes;
  {
    CodePageScope scope(UINT(m_codePage.load()));
    bytes = ToNarrow(BstrView(text));
  }
  // Empty text writes nothing, whereas WriteLine still writes CR LF for it.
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
  bytes += "\r\n";
  ULONG written = 0;
  return Write(bytes.data(), ULONG(bytes.size()), &written);
}

HRESULT CBaseStream::WriteBlankLines(SHORT count) {
  if (count < 0) return E_INVALIDARG;
  // Lines go out in pieces of up to 128 CR LF pairs taken from one static string. For example, 300
  // lines are written as 128 + 128 + 44 pairs.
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
  // With a known extent, a negative count becomes the remaining byte count. Otherwise it stays
  // negative and everything is read through ReadAll.
  if (count < 0) {
    uint64_t size = 0, position = 0;
    if (SUCCEEDED(StatSize(size)) && SUCCEEDED(LogicalPosition(position))) {
      const uint64_t rest = size > position ? size - position : 0;
      if (rest > kMaxAutomationBytes) return DISP_E_OVERFLOW;
      count = LONG(rest);
    }
  }
  CodePageScope scope(UINT(m_codePage.load()));
  if (count < 0) {
    std::string all;
    const HRESULT hr = ReadAll(all, kEndOfFile);
    return FAILED(hr) ? hr : StoreNewText(ToWide(all), text);
  }
  if (count == 0) return StoreNewText(u"", text);

  std::string collected;
  {
    // The guarded block calls only unguarded helpers such as RefillUntilData and reads the buffer
    // directly.
    BusyScope guard(m_guard);
    if (!guard.Ok()) return guard.Result();
    EnsureBuffer();
    CCharCounter counter(ThreadCodePage());
    LONG done = 0;
    while (done < count) {
      if (m_next == m_fill) {
        const HRESULT hr = RefillUntilData();
        if (FAILED(hr)) return hr;
        if (m_next == m_fill) break;
      }
      while (m_next < m_fill && done < count) {
        const uint8_t b = m_buffer[m_next++];
        collected.push_back(char(b));
        // done grows by what counter.Feed returns for each byte, and collecting stops once it
        // reaches count or the data ends.
        done += counter.Feed(b);
      }
    }
  }
  // Reading nothing is end of file, while a count of 0 returns empty text.
  if (collected.empty()) return kEndOfFile;
  return StoreNewText(ToWide(collected), text);
}

HRESULT CBaseStream::ReadVariant(SHORT flags, VARIANT* value) {
  VariantInit(value);
  // The flags are set before each call, and the data is read from this object itself.
  SetSerialisationFlags(WORD(flags));
  return ReadVariantData(value, this);
}

HRESULT CBaseStream::WriteVariant(VARIANT value, SHORT flags) {
  SetSerialisationFlags(WORD(flags));
  return WriteVariantData(value, this);
}

HRESULT CBaseStream::CopyTo(VARIANT destination, DOUBLE count) {
  ComPtr<IStream> target;
  const HRESULT hr = StreamFromVariant(destination, false, target.Put());
  if (FAILED(hr)) return hr;
  // The destination goes through StreamFromVariant with false, while CopyFrom passes true for its
  // source. CopyCount turns a negative or NaN count into the whole stream.
  return CopyStreamData(this, target.Get(), CopyCount(count), nullptr, nullptr);
}

HRESULT CBaseStream::CopyFrom(VARIANT source, DOUBLE count) {
  ComPtr<IStream> origin;
  const HRESULT hr = StreamFromVariant(source, true, origin.Put());
  if (FAILED(hr)) return hr;
  return CopyStreamData(origin.Get(), this, CopyCount(count), nullptr, nullptr);
}

HRESULT CBaseStream::setEOS() {
  uint64_t position = 0;
  // The stream is cut at the logical position; SetSize first gives back unread read-ahead.
  const HRESULT hr = LogicalPosition(position);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER size;
  size.QuadPart = position;
  return SetSize(size);
}

// --- IPersistStreamInit

HRESULT CBaseStream::GetClassID(CLSID* id) {
  if (!id) return E_POINTER;
  *id = CLSID_BaseStream;
  return S_OK;
}

HRESULT CBaseStream::InitNew() { return Open(LONG(kDefaultMemoryLimit)); }

// Only memory streams can be saved. Save writes a 16-byte header holding the size and the position
// as little-endian doubles, copies the whole content from the start, and then seeks back to the
// saved position. A copy error takes precedence over the result of that seek.
HRESULT CBaseStream::Save(IStream* stream, BOOL) {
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
  if (put != sizeof head) return HRESULT_FROM_WIN32(kErrorWriteFault);
  LARGE_INTEGER start{};
  hr = Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  uint64_t written = 0;
  hr = CopyStreamData(this, stream, size, nullptr, &written);
  if (SUCCEEDED(hr) && written != size) hr = HRESULT_FROM_WIN32(kErrorWriteFault);
  LARGE_INTEGER back;
  back.QuadPart = int64_t(position);
  const HRESULT restored = Seek(back, STREAM_SEEK_SET, nullptr);
  return FAILED(hr) ? hr : restored;
}

HRESULT CBaseStream::Load(IStream* stream) {
  if (m_kind != kStreamMemory) return E_NOTIMPL;
  if (!stream) return STG_E_INVALIDPOINTER;
  uint8_t head[16];
  ULONG have = 0;
  // Read may return fewer bytes than asked, so the loop gathers all 16 header bytes. A source that
  // ends earlier gives end of file.
  while (have < sizeof head) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(head + have, ULONG(sizeof head - have), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return kEndOfFile;
    have += got;
  }
  const double size = GetDouble(head), position = GetDouble(head + 8);
  // A memory buffer holds at most 4 GiB - 1 bytes.
  constexpr double kLimit = 4294967296.0;
  // The negated test also rejects NaN headers.
  if (!(size >= 0 && size < kLimit && position >= 0 && position < kLimit)) return DISP_E_OVERFLOW;
  const uint64_t bytes = uint64_t(size);
  ULARGE_INTEGER empty{};
  HRESULT hr = SetSize(empty);
  LARGE_INTEGER start{};
  if (SUCCEEDED(hr)) hr = Seek(start, STREAM_SEEK_SET, nullptr);
  uint64_t copied = 0;
  // Load empties the buffer, copies exactly size bytes from the start, and then seeks to the saved
  // position. A header of size 100 and position 40 copies 100 bytes and leaves the position at 40.
  if (SUCCEEDED(hr)) hr = CopyStreamData(stream, this, bytes, &copied, nullptr);
  if (FAILED(hr)) return hr;
  if (copied != bytes) return kEndOfFile;
  LARGE_INTEGER at;
  at.QuadPart = int64_t(position);
  return Seek(at, STREAM_SEEK_SET, nullptr);
}

}  // namespace qorv
