/*
 * Builds BSTRs and one-dimensional SAFEARRAYs into caller-supplied out parameters. Each function
 * returns E_POINTER for a null out and E_OUTOFMEMORY when allocation fails.
 */
#include "automation/automation_values.h"

#include <cstring>

namespace qorv {

std::u16string_view TextUpToNul(BSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

HRESULT StoreText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT StoreVariantArray(size_t count, const std::function<void(size_t, VARIANT&)>& fill, VARIANT* out) {
  if (!out) return E_POINTER;
  // Counts above this bound are refused before the cast to ULONG.
  if (count > 0x7FFFFFFF) return E_OUTOFMEMORY;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(count));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_UNEXPECTED;
  }
  auto* elements = static_cast<VARIANT*>(data);
  // Elements are filled while the array data is locked, in index order from 0.
  for (size_t i = 0; i < count; ++i) fill(i, elements[i]);
  SafeArrayUnaccessData(array);
  // VariantInit overwrites out without freeing whatever it held before.
  VariantInit(out);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return S_OK;
}

void FillText(VARIANT& element, std::u16string_view text) {
  BSTR copy = SysAllocString(text);
  if (copy) {
    element.vt = VT_BSTR;
    element.bstrVal = copy;
  } else {
    // A failed copy marks only this element; the array as a whole still succeeds.
    element.vt = VT_ERROR;
    element.scode = E_OUTOFMEMORY;
  }
}

HRESULT StoreBytes(const std::vector<uint8_t>& bytes, VARIANT* out) {
  if (!out) return E_POINTER;
  // Refused above the ULONG range so the size cast cannot wrap.
  if (bytes.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_UNEXPECTED;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  VariantInit(out);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

}  // namespace qorv
