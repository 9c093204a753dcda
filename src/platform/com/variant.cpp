// VARIANT life cycle: initialise, clear, deep copy and dereferencing copy.
#include <cstring>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"
#include "platform/com/variant_internal.h"

namespace qorv {

// Byte widths of the fixed-size scalar types; 0 for every other type, which ElementSize then
// handles or rejects.
size_t ScalarBytes(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1:
      return 1;
    case VT_I2: case VT_UI2: case VT_BOOL:
      return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
      return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

namespace com_detail {

bool IsValidVariantType(VARTYPE vt) {
  // VT_VECTOR is never accepted, and any flag bit other than VT_BYREF and VT_ARRAY also fails the
  // check.
  if (vt & VT_VECTOR) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  if ((vt & ~(VT_TYPEMASK | VT_BYREF | VT_ARRAY)) != 0) return false;
  const bool wrapped = (vt & (VT_BYREF | VT_ARRAY)) != 0;
  // VT_EMPTY and VT_NULL are valid only bare and VT_VARIANT only under VT_BYREF or VT_ARRAY, so
  // VT_ARRAY | VT_VARIANT passes while a bare VT_VARIANT fails.
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return !wrapped;
    case VT_VARIANT:
      return wrapped;
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// The bytes an array element of type vt occupies; 0 means SafeArrayCreate refuses the type.
size_t ElementSize(VARTYPE vt) {
  if (const size_t bytes = ScalarBytes(vt)) return bytes;
  switch (vt) {
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_DISPATCH: case VT_UNKNOWN:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return 0;
  }
}

VARIANT ZeroVariant() {
  VARIANT v;
  // All-zero bytes make a VARIANT of type VT_EMPTY that owns nothing.
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  return v;
}

// Takes ownership of value. When dest cannot be cleared, such as when it holds a locked array,
// value is cleared instead so nothing it owns leaks, and dest stays as it was. Otherwise value is
// moved in bytewise and must not be cleared by the caller.
HRESULT ReplaceVariant(VARIANT* dest, VARIANT* value) {
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(value);
    return hr;
  }
  std::memcpy(static_cast<void*>(dest), value, sizeof(VARIANT));
  return S_OK;
}

}  // namespace com_detail

namespace {

using com_detail::CopyBstr;
using com_detail::IsValidVariantType;
using com_detail::ReplaceVariant;
using com_detail::ZeroVariant;

// Copies the value of type vt (no VT_BYREF) stored at `value` into out (whose
// type word the caller sets). Deep: strings and arrays are duplicated,
// interfaces gain a reference.
HRESULT CopyValue(VARTYPE vt, const void* value, VARIANT* out) {
  if (vt & VT_ARRAY) {
    SAFEARRAY* copy = nullptr;
    // Arrays are duplicated with SafeArrayCopy, elements included.
    const HRESULT hr = SafeArrayCopy(*static_cast<SAFEARRAY* const*>(value), &copy);
    if (FAILED(hr)) return hr;
    out->parray = copy;
    return S_OK;
  }
  switch (vt) {
    case VT_BSTR:
      return CopyBstr(*static_cast<const BSTR*>(value), &out->bstrVal) ? S_OK : E_OUTOFMEMORY;
    case VT_DISPATCH: {
      IDispatch* object = *static_cast<IDispatch* const*>(value);
      if (object) object->AddRef();
      out->pdispVal = object;
      return S_OK;
    }
    case VT_UNKNOWN: {
      IUnknown* object = *static_cast<IUnknown* const*>(value);
      if (object) object->AddRef();
      out->punkVal = object;
      return S_OK;
    }
    case VT_DECIMAL:
      // The DECIMAL's first word overlays the type word; the caller sets
      // the type afterwards.
      std::memcpy(&out->decVal, value, sizeof(DECIMAL));
      return S_OK;
    default: {
      // Scalars are copied to the start of the union at their own width.
      const size_t size = com_detail::ElementSize(vt);
      if (size == 0) return DISP_E_BADVARTYPE;
      std::memcpy(&out->llVal, value, size);
      return S_OK;
    }
  }
}

}  // namespace

// Sets the type without releasing anything, so it is only for storage that holds no value yet.
void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  const VARTYPE vt = v->vt;
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  // A VT_BYREF value points at storage it does not own, so only the type word and union are wiped.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (v->parray) {
        const HRESULT hr = SafeArrayDestroy(v->parray);
        // A locked array makes the clear fail with v left unchanged.
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      IUnknown* object = vt == VT_DISPATCH ? v->pdispVal : v->punkVal;
      if (object) object->Release();
    }
  }
  std::memset(static_cast<void*>(v), 0, sizeof *v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  const VARTYPE vt = src->vt;
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  // The copy is built aside, so a failure leaves dest untouched; references are copied as the bare
  // pointer, not what it points at.
  VARIANT copy = ZeroVariant();
  if (vt & VT_BYREF) {
    copy.byref = src->byref;
  } else if (vt == VT_DECIMAL) {
    copy.decVal = src->decVal;
  } else if (vt != VT_EMPTY && vt != VT_NULL) {
    const HRESULT hr = CopyValue(vt, &src->llVal, &copy);
    if (FAILED(hr)) return hr;
  }
  // Written after the value, since assigning decVal above overwrote the type word.
  copy.vt = vt;
  return ReplaceVariant(dest, &copy);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  const VARTYPE vt = src->vt;
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  // Only one level of reference is followed: VT_BYREF | VT_BSTR becomes VT_BSTR holding a new copy
  // of the string.
  if (!(vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!src->byref) return E_INVALIDARG;
  const VARTYPE target = vt & ~VT_BYREF;
  if (target == VT_VARIANT) {
    // A reference to a VARIANT that is itself a reference is refused, so a
    // caller that walks chains decides how far to go.
    const VARIANT* inner = src->pvarVal;
    if (inner->vt & VT_BYREF) return E_INVALIDARG;
    // dest is the referenced VARIANT itself, so it already holds the value.
    if (inner == dest) return S_OK;
    return VariantCopy(dest, inner);
  }
  VARIANT copy = ZeroVariant();
  const HRESULT hr = CopyValue(target, src->byref, &copy);
  if (FAILED(hr)) return hr;
  copy.vt = target;
  return ReplaceVariant(dest, &copy);
}

}  // namespace qorv
