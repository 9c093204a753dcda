/*
 * Exposes the bytes of an automation value as a read-only stream. VariantBytes replaces an object
 * with its default value, then takes a BSTR's bytes or a scalar array's data block.
 * CVariantReadStream::Init copies the value and keeps that view, and Read hands it out from a
 * running offset, so m_value and m_defaultValue must stay unchanged while m_bytes is used.
 */
#include "objects/streams/variant_read_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/com_ptr.h"

namespace qorv {

namespace {

HRESULT ArrayBytes(const VARIANT& value, VariantByteView& bytes) {
  // Only arrays of scalars have a byte form.
  const ULONG elementBytes = ULONG(ScalarBytes(value.vt & VT_TYPEMASK));
  // An element size of 0 means the type has no byte form, so the array is refused before its
  // descriptor is read.
  if (elementBytes == 0) return TYPE_E_TYPEMISMATCH;
  SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
  if (!array) return S_OK;  // no array: no bytes
  // Element size times each dimension's count, kept in 64 bits so passing the 32-bit limit is
  // caught: 4-byte elements in a 2 by 3 array give 24.
  ULONGLONG total = elementBytes;
  for (USHORT d = 0; d < array->cDims; ++d) {
    total *= array->rgsabound[d].cElements;
    if (total > 0xFFFFFFFFull) return DISP_E_OVERFLOW;
  }
  // The loop leaves total at the element size when there are no dimensions, but such an array
  // holds no bytes.
  if (array->cDims == 0) total = 0;
  bytes.data = static_cast<const BYTE*>(array->pvData);
  bytes.size = ULONG(total);
  return S_OK;
}

// The object's default value: DISPID 0, property get, no arguments.
HRESULT DefaultValue(IUnknown* object, VARIANT& holder) {
  if (!object) return DISP_E_UNKNOWNINTERFACE;
  ComPtr<IDispatch> dispatch;
  HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.PutVoid());
  if (FAILED(hr)) return hr;
  VariantClear(&holder);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &holder, nullptr,
                        nullptr);
  if (FAILED(hr)) VariantClear(&holder);
  return hr;
}

}  // namespace

HRESULT VariantBytes(const VARIANT& value, VARIANT& holder, VariantByteView& bytes) {
  bytes = {};
  const VARIANT* v = &value;
  if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) {
    const HRESULT hr = DefaultValue(value.punkVal, holder);
    if (FAILED(hr)) return hr;
    // The view now points into holder, which must outlive it.
    v = &holder;
  }
  if (v->vt == VT_EMPTY) return S_OK;
  if (v->vt == VT_BSTR) {
    bytes.data = reinterpret_cast<const BYTE*>(v->bstrVal);
    bytes.size = SysStringByteLen(v->bstrVal);
    return S_OK;
  }
  // By-reference objects match neither object test nor VT_ARRAY, so they fall through to the
  // mismatch.
  if (v->vt & VT_ARRAY) return ArrayBytes(*v, bytes);
  return TYPE_E_TYPEMISMATCH;
}

HRESULT CVariantReadStream::Init(const VARIANT& value) {
  // A by-reference array is copied too, so the view never points into the caller's array.
  const HRESULT hr = VariantCopyInd(&m_value, &value);
  if (FAILED(hr)) return hr;
  return VariantBytes(m_value, m_defaultValue, m_bytes);
}

HRESULT CVariantReadStream::Read(void* data, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!data && size) return STG_E_INVALIDPOINTER;
  // With 10 bytes, offset 8 and size 4, n is 2 and Read returns S_FALSE; at the end n is 0.
  const ULONG n = std::min(size, m_bytes.size - m_offset);
  if (n) std::memcpy(data, m_bytes.data + m_offset, n);
  m_offset += n;
  if (read) *read = n;
  return n < size ? S_FALSE : S_OK;
}

HRESULT CreateVariantReadStream(const VARIANT& value, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  ComPtr<CVariantReadStream> created = MakeObject<CVariantReadStream>(std::nothrow);
  if (!created) return E_OUTOFMEMORY;
  const HRESULT hr = created->Init(value);
  if (FAILED(hr)) return hr;
  *stream = created.Detach();
  return S_OK;
}

}  // namespace qorv
