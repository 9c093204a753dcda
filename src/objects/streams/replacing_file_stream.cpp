/*
 * A write-only IStream over m_file, which Open must open successfully before the stream is handed
 * out. Write appends through m_file and counts the bytes for Stat, and Commit commits m_file once.
 * A failure from either is kept in m_status, and every other member is not implemented.
 */
#include "objects/streams/replacing_file_stream.h"

#include <cstring>


namespace qorv {

Status CReplacingFileStream::Open(const std::string& path, ComPtr<CReplacingFileStream>& stream) {
  ComPtr<CReplacingFileStream> created = MakeObject<CReplacingFileStream>();
  Status status = created->m_file.Open(path);
  if (!status) return status;
  stream = std::move(created);
  return status;
}

void* CReplacingFileStream::OwnInterface(REFIID iid) {
  if (iid == IID_IStream || iid == IID_ISequentialStream) return static_cast<IStream*>(this);
  return nullptr;
}

HRESULT CReplacingFileStream::Write(const void* data, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!data) return STG_E_INVALIDPOINTER;
  std::lock_guard lock(m_lock);
  // After a successful Commit, or while the file is not open, writes are refused with
  // E_UNEXPECTED.
  if (m_committed || !m_file.File().IsOpen()) return E_UNEXPECTED;
  if (Status wrote = m_file.File().Write(data, size); !wrote) {
    m_status = std::move(wrote);
    return ToHResult(m_status);
  }
  m_written += size;
  // written is set only after the whole size is written, so a failure leaves it at 0.
  if (written) *written = size;
  return S_OK;
}

HRESULT CReplacingFileStream::Commit(DWORD) {
  std::lock_guard lock(m_lock);
  if (m_committed) return S_OK;
  m_status = m_file.Commit();
  // A failed Commit leaves m_committed false, so a later Commit calls m_file.Commit again.
  if (!m_status) return ToHResult(m_status);
  m_committed = true;
  return S_OK;
}

HRESULT CReplacingFileStream::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  std::lock_guard lock(m_lock);
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  // The size is the count of bytes accepted by Write, not a size read from the file.
  stat->cbSize.QuadPart = m_written;
  return S_OK;
}

// Only forward writes make sense for a file that is being replaced.
HRESULT CReplacingFileStream::Read(void*, ULONG, ULONG* read) {
  if (read) *read = 0;
  return E_NOTIMPL;
}
HRESULT CReplacingFileStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CReplacingFileStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT CReplacingFileStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CReplacingFileStream::Revert() { return E_NOTIMPL; }
HRESULT CReplacingFileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CReplacingFileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CReplacingFileStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}

}  // namespace qorv
