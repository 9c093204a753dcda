// A read-only, forward-only stream over the bytes of a VARIANT. It holds a
// copy of the VARIANT (and, for an object, its default value), so the bytes
// stay valid as long as the stream lives.
#pragma once

#include <atomic>

#include "automation/streams/stream_storage.h"
#include "platform/com/variant_holder.h"

namespace qorv {

class CVariantReadStream final : public IStream {
 public:
  // Born with one reference; Init must succeed before the stream is used.
  CVariantReadStream();
  CVariantReadStream(const CVariantReadStream&) = delete;
  CVariantReadStream& operator=(const CVariantReadStream&) = delete;

  // Copies value and finds its bytes: the error of VariantBytes otherwise.
  HRESULT Init(const VARIANT& value);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void*, ULONG, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream** copy) override;

 private:
  ~CVariantReadStream();

  std::atomic<ULONG> m_refs{1};
  CVariant m_value;
  CVariant m_defaultValue;
  VariantByteView m_bytes;
  ULONG m_offset = 0;
};

}  // namespace qorv
