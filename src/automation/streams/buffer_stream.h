// A memory stream that keeps its first `limit` bytes in 4096-byte pages and
// the bytes beyond in a nameless temporary file that lives as long as the
// stream. Positions and sizes are 32-bit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/interfaces.h"

namespace qorv {

class CBufferStream final : public IStream {
 public:
  static constexpr ULONG kPageSize = 4096;

  // limit 0 keeps everything in memory. Born with one reference.
  explicit CBufferStream(ULONG limit);
  CBufferStream(const CBufferStream&) = delete;
  CBufferStream& operator=(const CBufferStream&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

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

  // Where the bytes are, for tests: the page store's size and whether the
  // overflow file exists (and its size).
  ULONG MemoryBytes() const;
  bool HasOverflowFile() const;
  ULONGLONG FileBytes() const;

 private:
  ~CBufferStream();

  bool InMemory(ULONG offset) const { return m_limit == 0 || offset < m_limit; }
  // Page store: bytes in [0, m_storeSize). Pages never written are not
  // allocated and read as zeros (their contents are not defined anyway).
  void CopyFromStore(ULONG offset, BYTE* out, ULONG count) const;
  HRESULT CopyToStore(ULONG offset, const BYTE* in, ULONG count);
  void ResizeStore(ULONG size);
  HRESULT CreateOverflowFile();
  void CloseOverflowFile();
  HRESULT OverflowFileSize(ULONGLONG* size) const;

  std::atomic<ULONG> m_refs{1};
  mutable std::recursive_mutex m_lock;
  const ULONG m_limit;
  ULONG m_position = 0;
  ULONG m_storeSize = 0;
  std::vector<std::unique_ptr<BYTE[]>> m_pages;
  int m_file = -1;
};

}  // namespace qorv
