// The base of the storage streams that implement only part of IStream (the
// URL stream, the VARIANT read stream, the memory stream). It gives them one
// answer for everything they leave out: the reference count of the runtime,
// IUnknown/ISequentialStream/IStream and E_NOINTERFACE (with a null
// pointer) for any other interface, and E_NOTIMPL for every member the class
// does not override, with its out parameters cleared.
#pragma once

#include "automation/ref_counted.h"
#include "platform/com/interfaces.h"

namespace qorv {

class CPartialStream : public CRefCounted<IStream> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_ISequentialStream && iid != IID_IStream) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }

  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return E_NOTIMPL;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return E_NOTIMPL;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }

 protected:
  CPartialStream() = default;
};

}  // namespace qorv
