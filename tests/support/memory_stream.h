// A minimal in-memory IStream for tests: Write appends, Read reads from the
// current position; it can be told to fail from a given write on. The test
// owns it, so nothing is deleted at 0; `references` shows leaks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/interfaces.h"

namespace qorv::test {

class MemoryStream : public IStream {
 public:
  ULONG references = 1;
  std::vector<uint8_t> bytes;
  size_t position = 0;
  // Write calls that succeed before every further one fails with failWith.
  size_t writesBeforeFailure = SIZE_MAX;
  HRESULT failWith = STG_E_INVALIDFUNCTION;
  size_t writeCalls = 0;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // Stat answers only when told to, so readers meet both a stream that
  // knows its size and one that does not.
  bool knowsSize = false;
  HRESULT Stat(STATSTG* stat, DWORD) override;
  HRESULT Clone(IStream** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace qorv::test
