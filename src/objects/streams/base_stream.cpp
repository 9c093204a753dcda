// The stream object's identity, its underlying file or stream, the
// read-ahead behind line and text reading, and its stream interface.
#include "objects/streams/base_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "objects/hresult_from.h"
#include "objects/streams/stream_copy.h"
#include "objects/streams/stream_storage.h"
#include "platform/fd.h"
#include "platform/share_table.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// CR and LF; each is the other's Partner, so CRLF and LFCR are each one line end, while CRCR is
// two.
constexpr uint8_t kCR = 13, kLF = 10;

uint8_t Partner(uint8_t lineEnd) { return lineEnd == kCR ? kLF : kCR; }

}  // namespace

CBaseStream::CBaseStream() = default;

CBaseStream::~CBaseStream() {
  // The exchange leaves -1 behind, so the descriptor is closed at most once.
  const int fd = m_fd.exchange(-1);
  if (fd >= 0) (void)CloseSharedFile(fd);  // nobody is left to tell
}

ComPtr<CBaseStream> CBaseStream::Create() { return MakeObject<CBaseStream>(); }

// IDispatch resolves to IBaseStream, so automation clients see the stream members rather than
// IStream's.
void* CBaseStream::OwnInterface(REFIID iid) {
  if (iid == IID_IDispatch || iid == IID_IBaseStream) return static_cast<IBaseStream*>(this);
  if (iid == IID_IStream || iid == IID_ISequentialStream) return static_cast<IStream*>(this);
  if (iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IPersistStreamInit)
    return static_cast<IPersistStreamInit*>(this);
  return nullptr;
}

HRESULT CBaseStream::FindInterface(REFIID iid, void** object) {
  // CLSID_BaseStream is used as a private query: only this class answers it, and NativeStream
  // relies on that to recognise its own objects.
  if (iid == CLSID_BaseStream) return Hand(static_cast<IObjectSafety*>(this), object);
  return CAutoObject::FindInterface(iid, object);
}

// Releases the reference it took, so the returned raw pointer stays valid only while the caller
// holds its own reference to object. Returns null for any other object.
CBaseStream* NativeStream(IUnknown* object) {
  if (!object) return nullptr;
  IObjectSafety* primary = nullptr;
  if (FAILED(object->QueryInterface(CLSID_BaseStream, reinterpret_cast<void**>(&primary))) || !primary)
    return nullptr;
  auto* stream = dynamic_cast<CBaseStream*>(static_cast<CAutoObject*>(primary));
  primary->Release();
  return stream;
}

// --- The underlying stream

HRESULT CBaseStream::RawRead(void* data, ULONG size, ULONG* read) {
  *read = 0;
  // An inner stream bypasses the descriptor and access checks.
  if (m_inner) return m_inner->Read(data, size, read);
  const int fd = m_fd.load();
  if (fd < 0) return E_HANDLE;
  if (!(m_access & kGenericRead)) return HResultFromWin32(kErrorAccessDenied);
  const Result<size_t> got = ReadSome(fd, data, size);
  if (!got) return ToHResult(got.error());
  *read = ULONG(*got);
  // A short read returns S_FALSE: asking for 4096 bytes and getting 100 sets *read to 100. Zero
  // bytes means the end of the data.
  return *got < size ? S_FALSE : S_OK;
}

HRESULT CBaseStream::RawWrite(const void* data, ULONG size, ULONG* written) {
  ULONG done = 0;
  HRESULT hr = S_OK;
  if (m_inner) {
    hr = m_inner->Write(data, size, &done);
  } else if (const int fd = m_fd.load(); fd < 0) {
    hr = E_HANDLE;
  } else if (!(m_access & kGenericWrite)) {
    hr = HResultFromWin32(kErrorAccessDenied);
  } else {
    size_t moved = 0;
    // WriteFull keeps writing until every byte is out; moved still counts a partial write when it
    // fails.
    hr = ToHResult(WriteFull(fd, data, size, {}, &moved));
    done = ULONG(moved);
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
  if (m_kind != kStreamFile) return E_NOTIMPL;
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  // Indexed by the origin checked above; STREAM_SEEK_SET, CUR and END are 0, 1 and 2.
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = ::lseek(fd, off_t(move), kWhence[origin]);
  // A target before the start is out of range, as it is for the other
  // streams, not a bad argument.
  if (at < 0) return errno == EINVAL ? DISP_E_OVERFLOW : HResultFromErrno(errno);
  if (position) *position = uint64_t(at);
  return S_OK;
}

HRESULT CBaseStream::RawStat(STATSTG& stat) {
  // Zeroed first, so every failing path leaves an empty stat.
  stat = STATSTG{};
  if (m_inner) return m_inner->Stat(&stat, STATFLAG_NONAME);
  const int fd = m_fd.load();
  if (fd < 0) return E_HANDLE;
  if (m_kind != kStreamFile) return E_NOTIMPL;
  const Result<FileTimes> got = GetFileTimes(fd);
  if (!got) return ToHResult(got.error());
  const FileTimes& times = *got;
  // The type field carries the stream kind; Attach reads it back from an inner stream.
  stat.type = DWORD(m_kind.load());
  stat.cbSize.QuadPart = times.size;
  stat.ctime = times.created;
  stat.atime = times.accessed;
  stat.mtime = times.written;
  return S_OK;
}

// --- Read-ahead

void CBaseStream::EnsureBuffer() {
  // Allocated only when first needed, so a stream used only through Read and Write never holds
  // kReadAheadSize bytes.
  if (!m_buffer) m_buffer = std::make_unique<uint8_t[]>(kReadAheadSize);
}

// Moves unread bytes to the front, then fills the rest. With m_next 10 and m_fill 30, the 20 bytes
// move to offset 0, m_fill becomes 20, and up to kReadAheadSize - 20 more bytes are read.
HRESULT CBaseStream::Refill(ULONG* got) {
  EnsureBuffer();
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
  // On failure m_fill is left as it was, so no already-buffered byte is lost.
  if (FAILED(hr)) return hr;
  m_fill += read;
  if (m_pending && m_fill > 0) {
    // A line end that fell on the buffer's last byte is completed here: after a CR, a leading LF
    // is skipped.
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
    // Example: with a CR pending, a read that returns just an LF is skipped entirely, leaving
    // nothing unread although got is 1, so the loop reads again.
    if (FAILED(hr) || Unread() > 0 || got == 0) return hr;
  }
}

HRESULT CBaseStream::DropReadAhead() {
  if (Unread() > 0) {
    // Moves the underlying position back to the logical one: with 100 bytes unread it seeks -100
    // from the current position. If the seek fails, the read-ahead is kept.
    const HRESULT hr = RawSeek(-int64_t(Unread()), STREAM_SEEK_CUR, nullptr);
    if (FAILED(hr)) return hr;
  }
  EmptyReadAhead();
  return S_OK;
}

HRESULT CBaseStream::LogicalPosition(uint64_t& position) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  // The pending partner is resolved first, so a skipped LF counts as consumed.
  if (m_pending) {
    const HRESULT hr = RefillUntilData();
    if (FAILED(hr)) return hr;
  }
  uint64_t raw = 0;
  const HRESULT hr = RawSeek(0, STREAM_SEEK_CUR, &raw);
  if (FAILED(hr)) return hr;
  // The logical position is the raw position less the unread bytes, never below 0.
  position = raw >= Unread() ? raw - Unread() : 0;
  return S_OK;
}

HRESULT CBaseStream::StatSize(uint64_t& size) {
  STATSTG stat{};
  // Goes through the public Stat, so it takes the busy guard.
  const HRESULT hr = Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) size = stat.cbSize.QuadPart;
  return hr;
}

HRESULT CBaseStream::ReadByteLine(std::string& line) { return ReadByteLine(line, SIZE_MAX); }

// Returns the line without its terminator. A final line with no terminator returns S_OK, and
// kEndOfDataResult comes only when no byte is left at all. The length check runs after each chunk
// is appended and after m_next has moved, so with maxBytes 5 and "abcdefgh\n" the line holds 8
// bytes, the reader stands at the LF, and kLineTooLongResult is returned.
HRESULT CBaseStream::ReadByteLine(std::string& line, size_t maxBytes) {
  line.clear();
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  EnsureBuffer();
  for (;;) {
    if (m_next == m_fill) {
      const HRESULT hr = RefillUntilData();
      if (FAILED(hr)) return hr;
      if (m_next == m_fill) return line.empty() ? kEndOfDataResult : S_OK;
    }
    const uint8_t* begin = m_buffer.get() + m_next;
    const uint8_t* end = m_buffer.get() + m_fill;
    const uint8_t* stop = std::find_if(begin, end, [](uint8_t b) { return b == kCR || b == kLF; });
    line.append(reinterpret_cast<const char*>(begin), size_t(stop - begin));
    m_next = ULONG(stop - m_buffer.get());
    if (line.size() > maxBytes) return kLineTooLongResult;
    if (stop == end) continue;
    const uint8_t lineEnd = *stop;
    ++m_next;
    if (m_next < m_fill) {
      // When the partner byte is already buffered it is consumed now. Otherwise the line end is
      // remembered in m_pending for the next refill, Read or Seek to resolve.
      if (m_buffer[m_next] == Partner(lineEnd)) ++m_next;
      m_pending = 0;
    } else {
      m_pending = lineEnd;
    }
    return S_OK;
  }
}

HRESULT CBaseStream::ReadAll(std::string& bytes, HRESULT emptyResult) {
  bytes.clear();
  // Reads through the public Read in 64 KiB pieces, so buffered bytes come first. The total is
  // capped at 0xFFFFFFFF bytes; emptyResult lets the caller decide what an empty source means.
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
  // Resolves a pending line end first, so the partner byte of that line end is never returned as
  // data.
  if (m_pending) {
    const HRESULT hr = Refill();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = S_OK;
  // Buffered bytes are served alone, without topping up from the source, so a read may return
  // fewer bytes than asked for even when more are available. The underlying source is read only
  // when the buffer is empty.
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
    // Resolving the pending byte and dropping the read-ahead puts the file position where the
    // reader stands.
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
    // With 50 bytes unread, a move of 0 from the current position becomes a raw seek of -50, which
    // lands on the logical position. Start and end origins need no adjustment.
    offset -= int64_t(Unread());
  }
  uint64_t at = 0;
  const HRESULT hr = RawSeek(offset, origin, &at);
  if (FAILED(hr)) return hr;
  // Only a successful seek discards the buffer; after a failure the read-ahead stays valid.
  EmptyReadAhead();
  if (position) position->QuadPart = at;
  return hr;
}

HRESULT CBaseStream::SetSize(ULARGE_INTEGER size) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (!m_inner && m_fd.load() < 0) return E_HANDLE;
  if (!m_inner && m_kind != kStreamFile) return E_NOTIMPL;
  HRESULT hr = DropReadAhead();
  if (FAILED(hr)) return hr;
  if (m_inner) return m_inner->SetSize(size);
  if (!(m_access & kGenericWrite)) return HResultFromWin32(kErrorAccessDenied);
  // off_t is signed, so a larger size cannot be passed to ftruncate.
  if (size.QuadPart > uint64_t(INT64_MAX)) return DISP_E_OVERFLOW;
  if (::ftruncate(m_fd.load(), off_t(size.QuadPart)) != 0) return HResultFromErrno(errno);
  return S_OK;
}

HRESULT CBaseStream::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  uint64_t r = 0, w = 0;
  // The counts are reported even when the copy fails part way.
  const HRESULT hr = CopyStreamData(this, target, size.QuadPart, &r, &w);
  if (read) read->QuadPart = r;
  if (written) written->QuadPart = w;
  return hr;
}

HRESULT CBaseStream::Commit(DWORD flags) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->Commit(flags);
  // An open descriptor returns E_NOTIMPL and a closed stream E_HANDLE; the same split holds for
  // Revert and Clone.
  return m_fd.load() >= 0 ? E_NOTIMPL : E_HANDLE;
}

HRESULT CBaseStream::Revert() {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->Revert();
  return m_fd.load() >= 0 ? E_NOTIMPL : E_HANDLE;
}

HRESULT CBaseStream::Clone(IStream** copy) {
  // The output is nulled first, so any failure leaves it null.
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
  // lockType is not used for files.
  return ToHResult(LockFileRegion(m_fd.load(), offset.QuadPart, size.QuadPart));
}

HRESULT CBaseStream::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  if (m_inner) return m_inner->UnlockRegion(offset, size, lockType);
  if (m_fd.load() < 0) return E_HANDLE;
  if (m_kind != kStreamFile) return E_NOTIMPL;
  return ToHResult(UnlockFileRegion(m_fd.load(), offset.QuadPart, size.QuadPart));
}

HRESULT CBaseStream::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  return RawStat(*stat);
}

// --- Opening and closing

HRESULT CBaseStream::CloseLocked() {
  // Resets every field to the closed state even when closing the descriptor fails, and only then
  // returns that close error. Callers hold the busy guard.
  Status closed = Status::Success();
  const int fd = m_fd.exchange(-1);
  if (fd >= 0) closed = CloseSharedFile(fd);
  m_access = 0;
  m_kind = kStreamClosed;
  m_codePage = 0;
  m_inner = nullptr;
  EmptyReadAhead();
  return ToHResult(closed);
}

HRESULT CBaseStream::Close() {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  return CloseLocked();
}

// Takes ownership of fd: it is closed even when the stream is busy. Any previous file is closed
// first and its close error discarded.
HRESULT CBaseStream::TakeFile(int fd, uint32_t access) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) {
    (void)CloseSharedFile(fd);  // the busy stream is what the caller hears of
    return guard.Result();
  }
  CloseLocked();
  m_fd = fd;
  m_access = access;
  m_kind = kStreamFile;
  return S_OK;
}

HRESULT CBaseStream::TakeInner(ComPtr<IStream> inner) {
  BusyScope guard(m_guard);
  if (!guard.Ok()) return guard.Result();
  CloseLocked();
  m_inner = std::move(inner);
  return S_OK;
}

// Replaces whatever was open with a memory buffer limited by memoryLimit.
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
  // Closing happens before the argument checks, so a null or unsuitable argument leaves the stream
  // closed.
  CloseLocked();
  if (!stream) return DISP_E_TYPEMISMATCH;
  // Reading from itself would never end.
  if (NativeStream(stream) == this) return E_INVALIDARG;
  ComPtr<IStream> inner;
  if (FAILED(stream->QueryInterface(IID_IStream, inner.PutVoid())) || !inner) return DISP_E_TYPEMISMATCH;
  m_inner = std::move(inner);
  STATSTG stat{};
  // The kind comes from the inner stream's Stat type, so attaching another CBaseStream over a file
  // reports the file kind. If Stat fails, the kind stays closed.
  if (SUCCEEDED(m_inner->Stat(&stat, STATFLAG_NONAME))) m_kind = LONG(stat.type);
  return S_OK;
}

}  // namespace qorv
