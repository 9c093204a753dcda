/*
 * An IStream over memory that spills into a temporary file. Bytes below the limit live in a store
 * of fixed-size pages; a page is allocated on first write, and a page never written reads as
 * zeros. Bytes at or beyond the limit go to a nameless overflow file at offset position minus
 * limit. Write creates that file when a write runs past the limit and resizes the store to exactly
 * the limit, so the offsets line up. A limit of 0 keeps everything in the store. Positions are
 * 32-bit, and the public members take m_lock.
 */
#include "objects/streams/buffer_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "objects/hresult_from.h"
#include "objects/streams/stream_storage.h"
#include "platform/com/com_ptr.h"
#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv {

namespace {

constexpr ULONGLONG kMaxPosition = 0xFFFFFFFFull;

// A file without a name in folder: O_TMPFILE where the file system has it,
// otherwise a "~" file from mkostemp that is unlinked at once. -1 with errno
// set when neither works.
int OpenNamelessFile(const std::string& folder) {
  // O_TMPFILE creates a file with no name at all, so nothing is left behind if the process dies.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string path = folder + "/~XXXXXX";
  const int named = ::mkostemp(path.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(path.c_str());
  return named;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

}  // namespace

CBufferStream::CBufferStream(ULONG limit) : m_limit(limit) {}

CBufferStream::~CBufferStream() { CloseOverflowFile(); }

ULONG CBufferStream::MemoryBytes() const {
  std::lock_guard guard(m_lock);
  return m_storeSize;
}

bool CBufferStream::HasOverflowFile() const {
  std::lock_guard guard(m_lock);
  return m_file.IsOpen();
}

ULONGLONG CBufferStream::FileBytes() const {
  std::lock_guard guard(m_lock);
  ULONGLONG size = 0;
  OverflowFileSize(&size);
  return size;
}

void CBufferStream::CopyFromStore(ULONG offset, BYTE* out, ULONG count) const {
  // The copy is split at page boundaries: each step copies from the offset within a page up to
  // that page's end. A null page yields zeros.
  while (count) {
    const ULONG page = offset / kPageSize;
    const ULONG within = offset % kPageSize;
    const ULONG n = std::min(count, kPageSize - within);
    if (m_pages[page]) std::memcpy(out, m_pages[page].get() + within, n);
    else std::memset(out, 0, n);
    out += n;
    offset += n;
    count -= n;
  }
}

HRESULT CBufferStream::CopyToStore(ULONG offset, const BYTE* in, ULONG count) {
  if (!count) return S_OK;
  // The end is computed in 64 bits, so offset plus count cannot wrap.
  const ULONGLONG end = ULONGLONG(offset) + count;
  const size_t first = offset / kPageSize;
  const size_t last = size_t((end - 1) / kPageSize);
  // Every page first, so a failed allocation writes nothing. The vector
  // and the pages report a failed allocation only by throwing.
  try {
    if (m_pages.size() <= last) m_pages.resize(last + 1);
    for (size_t page = first; page <= last; ++page)
      if (!m_pages[page]) m_pages[page] = std::make_unique_for_overwrite<BYTE[]>(kPageSize);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  while (count) {
    const ULONG within = offset % kPageSize;
    const ULONG n = std::min(count, kPageSize - within);
    std::memcpy(m_pages[offset / kPageSize].get() + within, in, n);
    in += n;
    offset += n;
    count -= n;
  }
  // A write inside the current size leaves the size unchanged; a write past it grows the size.
  m_storeSize = std::max(m_storeSize, ULONG(end));
  return S_OK;
}

HRESULT CBufferStream::ResizeStore(ULONG size) {
  // The vector reports a failed allocation only by throwing.
  try {
    // The page count is rounded up to whole pages. Growing adds null pages, which read as zeros.
    m_pages.resize((ULONGLONG(size) + kPageSize - 1) / kPageSize);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_storeSize = size;
  return S_OK;
}

HRESULT CBufferStream::CreateOverflowFile() {
  const std::string folder = TemporaryFolder();
  int fd = OpenNamelessFile(folder);
  // /tmp is tried as a fallback when the folder named by TMPDIR fails.
  if (fd < 0 && folder != "/tmp") fd = OpenNamelessFile("/tmp");
  if (fd < 0) return HResultFromErrno(errno);
  m_file.Reset(fd);
  return S_OK;
}

void CBufferStream::CloseOverflowFile() { m_file.Reset(); }

HRESULT CBufferStream::OverflowFileSize(ULONGLONG* size) const {
  *size = 0;
  if (!m_file.IsOpen()) return S_OK;
  struct stat info{};
  if (::fstat(m_file.Get(), &info) != 0) return HResultFromErrno(errno);
  *size = ULONGLONG(info.st_size);
  return S_OK;
}

HRESULT CBufferStream::Read(void* data, ULONG size, ULONG* read) {
  std::lock_guard guard(m_lock);
  if (read) *read = 0;
  if (!data && size) return STG_E_INVALIDPOINTER;
  auto* out = static_cast<BYTE*>(data);
  // Nothing lies beyond the last 32-bit position.
  const ULONG count = ULONG(std::min<ULONGLONG>(size, kMaxPosition - m_position));
  ULONG done = 0;
  if (InMemory(m_position) && m_position < m_storeSize) {
    done = std::min(count, m_storeSize - m_position);
    CopyFromStore(m_position, out, done);
    m_position += done;
  }
  HRESULT hr = S_OK;
  // With an overflow file the store holds exactly limit bytes, so the
  // position is at or past the limit here unless the request is complete.
  if (m_file.IsOpen() && done < count) {
    size_t moved = 0;
    // The file holds the bytes from the limit on, so its offset is the position minus the limit.
    hr = ToHResult(ReadFullAt(m_file.Get(), out + done, count - done, m_position - m_limit, {}, &moved).status());
    done += ULONG(moved);
    m_position += ULONG(moved);
  }
  if (read) *read = done;
  return hr;
}

HRESULT CBufferStream::Write(const void* data, ULONG size, ULONG* written) {
  std::lock_guard guard(m_lock);
  if (written) *written = 0;
  if (!data && size) return STG_E_INVALIDPOINTER;
  // A write that would end past the 32-bit range is refused as a whole, before any byte moves.
  if (ULONGLONG(m_position) + size > kMaxPosition) return DISP_E_OVERFLOW;
  const auto* in = static_cast<const BYTE*>(data);
  ULONG done = 0;
  if (InMemory(m_position)) {
    // With a limit, only the bytes up to the limit go to the store. Example: limit 100, position
    // 90 and size 30 send 10 bytes to the store and 20 bytes to the file at offset 0.
    const ULONG n = m_limit == 0 ? size : std::min(size, m_limit - m_position);
    const HRESULT hr = CopyToStore(m_position, in, n);
    if (FAILED(hr)) return hr;
    m_position += n;
    done = n;
  }
  HRESULT hr = S_OK;
  if (done < size && !m_file.IsOpen()) {
    hr = CreateOverflowFile();
    // Setting the store to exactly the limit makes the file offset arithmetic hold even when the
    // store was shorter; the gap reads as zeros.
    if (SUCCEEDED(hr)) hr = ResizeStore(m_limit);
    // On a failure the file is closed again. The bytes already stored remain, and written reports
    // them.
    if (FAILED(hr)) CloseOverflowFile();
  }
  if (SUCCEEDED(hr) && done < size) {
    size_t moved = 0;
    hr = ToHResult(WriteFullAt(m_file.Get(), in + done, size - done, m_position - m_limit, {}, &moved));
    done += ULONG(moved);
    m_position += ULONG(moved);
  }
  if (written) *written = done;
  return hr;
}

HRESULT CBufferStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  std::lock_guard guard(m_lock);
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      base = m_position;
      break;
    case STREAM_SEEK_END: {
      ULONGLONG fileSize = 0;
      const HRESULT hr = OverflowFileSize(&fileSize);
      if (FAILED(hr)) return hr;
      // The end is the store size plus the file size.
      base = int64_t(m_storeSize + fileSize);
      break;
    }
    default:
      return STG_E_INVALIDFUNCTION;
  }
  int64_t target = 0;
  // A sum that overflows, is negative or lies beyond 32 bits is refused, and the position is left
  // unchanged.
  if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0 || ULONGLONG(target) > kMaxPosition)
    return DISP_E_OVERFLOW;
  m_position = ULONG(target);
  if (position) position->QuadPart = ULONGLONG(target);
  return S_OK;
}

HRESULT CBufferStream::SetSize(ULARGE_INTEGER size) {
  std::lock_guard guard(m_lock);
  if (size.QuadPart > kMaxPosition) return DISP_E_OVERFLOW;
  const ULONG newSize = ULONG(size.QuadPart);
  // Example: limit 100 and size 150 set the file to 50 bytes and leave the store untouched.
  if (m_limit != 0 && newSize > m_limit) {
    // Only the file can take bytes beyond the limit; there is none yet,
    // which is what the system reports for a missing handle.
    if (!m_file.IsOpen()) return HResultFromWin32(kErrorInvalidHandle);
    if (::ftruncate(m_file.Get(), off_t(newSize - m_limit)) != 0) return HResultFromErrno(errno);
    return S_OK;
  }
  // At or below the limit the store alone holds the data, so any overflow file is dropped.
  const HRESULT hr = ResizeStore(newSize);
  if (FAILED(hr)) return hr;
  CloseOverflowFile();
  return S_OK;
}

HRESULT CBufferStream::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  std::lock_guard guard(m_lock);
  ULONGLONG fileSize = 0;
  const HRESULT hr = OverflowFileSize(&fileSize);
  if (FAILED(hr)) return hr;
  *stat = STATSTG{};
  stat->type = STGTY_LOCKBYTES;
  // The reported size is the memory part plus the file part.
  stat->cbSize.QuadPart = m_storeSize + fileSize;
  return S_OK;
}

HRESULT CreateBufferStream(ULONG memoryLimit, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = MakeObject<CBufferStream>(std::nothrow, memoryLimit).Detach();
  return *stream ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qorv
