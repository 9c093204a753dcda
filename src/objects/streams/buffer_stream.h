// A memory stream that keeps its first `limit` bytes in 4096-byte pages and
// the bytes beyond in a nameless temporary file that lives as long as the
// stream. Positions and sizes are 32-bit.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "objects/streams/partial_stream.h"
#include "platform/fd.h"

namespace qorv {

// CopyTo, Commit, Revert, the region locks and Clone are CPartialStream's.
class CBufferStream final : public CPartialStream {
 public:
  static constexpr ULONG kPageSize = 4096;

  // limit 0 keeps everything in memory. Born with one reference.
  explicit CBufferStream(ULONG limit);

  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;

  // Where the bytes are, for tests: the page store's size and whether the
  // overflow file exists (and its size).
  ULONG MemoryBytes() const;
  bool HasOverflowFile() const;
  ULONGLONG FileBytes() const;

 private:
  ~CBufferStream() override;

  bool InMemory(ULONG offset) const { return m_limit == 0 || offset < m_limit; }
  // Page store: bytes in [0, m_storeSize). Pages never written are not
  // allocated and read as zeros (their contents are not defined anyway).
  void CopyFromStore(ULONG offset, BYTE* out, ULONG count) const;
  HRESULT CopyToStore(ULONG offset, const BYTE* in, ULONG count);
  // E_OUTOFMEMORY, changing nothing, when the page table cannot grow.
  HRESULT ResizeStore(ULONG size);
  HRESULT CreateOverflowFile();
  void CloseOverflowFile();
  HRESULT OverflowFileSize(ULONGLONG* size) const;

  mutable std::recursive_mutex m_lock;
  const ULONG m_limit;
  ULONG m_position = 0;
  ULONG m_storeSize = 0;
  std::vector<std::unique_ptr<BYTE[]>> m_pages;
  UniqueFd m_file;
};

}  // namespace qorv
