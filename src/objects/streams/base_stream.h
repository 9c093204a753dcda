// The stream object: an automation object (IBaseStream, dual) that reads
// and writes bytes, lines, texts and serialised values over a file
// descriptor, a memory buffer or any other stream, and that is itself an
// IStream and can save itself into another stream (IPersistStreamInit).
//
// Line and text reading go through a 1024-byte read-ahead buffer. Members
// that touch the read-ahead, the descriptor or the inner stream hold the
// busy guard: a second thread is refused with HRESULT_BUSY instead of
// waiting, and the owning thread may re-enter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "automation/auto_object.h"
#include "objects/program_interfaces.h"
#include "objects/streams/busy_guard.h"
#include "platform/com/com_ptr.h"

namespace qorv {

// Values of the Type property.
enum StreamKind : LONG {
  kStreamFile = 1,     // a file descriptor
  kStreamClosed = 2,   // nothing open, or an inner stream of unknown type
  kStreamMemory = 3,   // a memory buffer made by Open
};

class CBaseStream : public CAutoObject, public IBaseStream, public IStream, public IPersistStreamInit {
 public:
  static constexpr ULONG kReadAheadSize = 1024;

  CBaseStream();

  static ComPtr<CBaseStream> Create();

  QORV_FORWARD_IUNKNOWN
  QORV_DUAL_DISPATCH(IBaseStream, TypeInfoOf(ProgramInterface::kBaseStream))

  // IBaseStream
  HRESULT get_CodePage(LONG* codePage) override;
  HRESULT put_CodePage(LONG codePage) override;
  HRESULT get_EOS(VARIANT_BOOL* atEnd) override;
  HRESULT get_Handle(LONG* handle) override;
  HRESULT get_lastModify(DATE* written) override;
  HRESULT get_Position(DOUBLE* position) override;
  HRESULT put_Position(DOUBLE position) override;
  HRESULT get_Size(DOUBLE* size) override;
  HRESULT put_Size(DOUBLE size) override;
  HRESULT get_Type(SHORT* type) override;
  HRESULT Open(LONG memoryLimit) override;
  HRESULT Read(LONG count, VARIANT* data) override;
  HRESULT Write(VARIANT data) override;
  HRESULT ReadLine(BSTR* line) override;
  HRESULT WriteLine(BSTR text) override;
  HRESULT WriteBlankLines(SHORT count) override;
  HRESULT ReadRawLine(VARIANT* bytes) override;
  HRESULT ReadText(LONG count, BSTR* text) override;
  HRESULT WriteText(BSTR text) override;
  HRESULT ReadVariant(SHORT flags, VARIANT* value) override;
  HRESULT WriteVariant(VARIANT value, SHORT flags) override;
  HRESULT Close() override;
  HRESULT Attach(IUnknown* stream) override;
  HRESULT CopyTo(VARIANT destination, DOUBLE count) override;
  HRESULT CopyFrom(VARIANT source, DOUBLE count) override;
  HRESULT setEOS() override;

  // IStream
  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** copy) override;

  // IPersistStreamInit: the memory buffer as size, position and content.
  HRESULT GetClassID(CLSID* id) override;
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT InitNew() override;

  // The next line as bytes, without its line end (CR, LF, CR LF or LF CR).
  // kEndOfDataResult (Win32 error 38) at the end of the data; the error of the
  // underlying read, or HRESULT_BUSY, otherwise.
  HRESULT ReadByteLine(std::string& line);
  // The same, stopping with kLineTooLongResult once the line holds more
  // than maxBytes, so a file without line ends cannot fill the memory.
  HRESULT ReadByteLine(std::string& line, size_t maxBytes);

  // The stream interface, uncounted.
  IStream* StreamInterface() { return this; }

 protected:
  ~CBaseStream() override;
  void* OwnInterface(REFIID iid) override;
  HRESULT FindInterface(REFIID iid, void** object) override;

  // For the file stream: take over an open descriptor (kind 1) opened with
  // access (kGenericRead, kGenericWrite, both or neither: share_table.h),
  // or a stream that stands for a URL (kind stays 2). The stream must be
  // closed. HRESULT_BUSY (and the descriptor closed) when another thread is
  // inside.
  HRESULT TakeFile(int fd, uint32_t access);
  HRESULT TakeInner(ComPtr<IStream> inner);
  // The piece size of a copy between this stream and other: large only
  // when both stand on the program's own storage (a file or a memory
  // buffer), so no foreign stream sees pieces other than 1024 bytes.
  ULONG CopyPieceWith(IStream* other) const;
  bool OnOwnStorage() const { return m_kind == kStreamFile || m_kind == kStreamMemory; }

 private:
  // The underlying stream without the read-ahead.
  HRESULT RawRead(void* data, ULONG size, ULONG* read);
  HRESULT RawWrite(const void* data, ULONG size, ULONG* written);
  HRESULT RawSeek(int64_t move, DWORD origin, uint64_t* position);
  HRESULT RawStat(STATSTG& stat);

  // Read-ahead handling; callers hold the guard.
  void EnsureBuffer();
  ULONG Unread() const { return m_fill - m_next; }
  void EmptyReadAhead() { m_fill = m_next = 0, m_pending = 0; }
  // Moves unread bytes to the front and reads behind them; got is what the
  // underlying read delivered. Drops the partner of a pending line end.
  HRESULT Refill(ULONG* got = nullptr);
  // Refills until an unread byte is there or the data ends.
  HRESULT RefillUntilData();
  // Moves a descriptor back to the first unread byte and empties the
  // read-ahead.
  HRESULT DropReadAhead();

  // The offset of the next unread byte, leaving the read-ahead in place.
  HRESULT LogicalPosition(uint64_t& position);
  HRESULT StatSize(uint64_t& size);
  HRESULT CloseLocked();

  HRESULT ReadAll(std::string& bytes, HRESULT emptyResult);

  CBusyGuard m_guard;
  // Read without the guard by Handle, Type and CodePage, hence atomic.
  std::atomic<int> m_fd{-1};
  std::atomic<LONG> m_kind{kStreamClosed};
  std::atomic<LONG> m_codePage{0};
  // What the open of a file allows; a read or write beyond it is refused
  // before the system sees it, so the answer is "access denied" and an
  // open without data access (mode 0) moves no byte.
  uint32_t m_access = 0;
  ComPtr<IStream> m_inner;
  std::unique_ptr<uint8_t[]> m_buffer;
  ULONG m_fill = 0;
  ULONG m_next = 0;
  uint8_t m_pending = 0;
};

// What ReadByteLine with a limit answers for a longer line.
inline constexpr HRESULT kLineTooLongResult = DISP_E_OVERFLOW;

// The stream object behind any interface pointer of one, or null. No
// reference is added: the caller's pointer keeps the object alive.
CBaseStream* NativeStream(IUnknown* object);

}  // namespace qorv
