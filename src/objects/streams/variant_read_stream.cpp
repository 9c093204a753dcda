#include "objects/streams/variant_read_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/com_ptr.h"

namespace qorv {

namespace {

// Bytes per element of the arrays that have a byte form; 0 for the rest.
ULONG ArrayElementBytes(VARTYPE elementType) {
  switch (elementType) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      return 0;
  }
}

HRESULT ArrayBytes(const VARIANT& value, VariantByteView& bytes) {
  const ULONG elementBytes = ArrayElementBytes(value.vt & VT_TYPEMASK);
  if (elementBytes == 0) return TYPE_E_TYPEMISMATCH;
  SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
  if (!array) return S_OK;  // no array: no bytes
  ULONGLONG total = elementBytes;
  for (USHORT d = 0; d < array->cDims; ++d) {
    total *= array->rgsabound[d].cElements;
    if (total > 0xFFFFFFFFull) return DISP_E_OVERFLOW;
  }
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
    v = &holder;
  }
  if (v->vt == VT_EMPTY) return S_OK;
  if (v->vt == VT_BSTR) {
    bytes.data = reinterpret_cast<const BYTE*>(v->bstrVal);
    bytes.size = SysStringByteLen(v->bstrVal);
    return S_OK;
  }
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
