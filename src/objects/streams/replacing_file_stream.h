// A write-only stream that replaces a file as one step: the bytes go to a
// temporary file beside it, and Commit renames that over the file. A stream
// released without Commit leaves the file as it was. Saving to a path goes
// through it, so a failed save never leaves a half-written file behind.
#pragma once

#include <mutex>
#include <string>

#include "automation/auto_object.h"
#include "platform/atomic_file.h"
#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv {

class CReplacingFileStream final : public CAutoObject, public IStream {
 public:
  // Prepares to replace path; the failure names the file.
  static Status Open(const std::string& path, ComPtr<CReplacingFileStream>& stream);

  // Made through Open.
  CReplacingFileStream() = default;

  QORV_FORWARD_IUNKNOWN
  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  // Puts the written bytes in place of the file; later writes fail.
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** copy) override;

  // What Commit or the last failed Write reported, with the file's name.
  const Status& LastStatus() const { return m_status; }

 protected:
  ~CReplacingFileStream() override = default;
  void* OwnInterface(REFIID iid) override;
  bool OffersDispatchProxy() const override { return false; }

 private:
  std::mutex m_lock;  // guards the file only; no foreign code runs under it
  CAtomicFile m_file;
  bool m_committed = false;
  uint64_t m_written = 0;
  Status m_status;
};

}  // namespace qorv
