// Script values to VARIANTs and back. Both directions run inside
// duk_safe_call (see bridge.h): no object with a destructor lives here.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/bridge.h"
#include "script/duk_text.h"

namespace qorv::script {
namespace {

// Nested arrays deeper than this are refused rather than exhausting the stack
// (a script array may even contain itself).
constexpr int kMaxDepth = 32;

// Days between the automation date origin (1899-12-30) and 1970-01-01.
constexpr double kDaysToUnixEpoch = 25569.0;
constexpr double kMsPerDay = 86400000.0;

// Keys under which InitConversions captures Date, Date.prototype.getTime, Uint8Array and
// ArrayBuffer. The conversions use these captured values, so later changes a script makes to those
// globals do not affect them.
const char* kStashDate = "\xff" "qorvDate";
const char* kStashGetTime = "\xff" "qorvGetTime";
const char* kStashUint8Array = "\xff" "qorvUint8Array";
const char* kStashArrayBuffer = "\xff" "qorvArrayBuffer";

bool InstanceOfStashed(duk_context* ctx, duk_idx_t idx, const char* key) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, key);
  // A missing or non-function stash entry makes the test false rather than letting duk_instanceof
  // throw.
  const bool result = duk_is_function(ctx, -1) && duk_instanceof(ctx, idx, -1);
  duk_pop_2(ctx);
  return result;
}

// An automation DATE counts whole days from its origin; before the origin
// the time of day still runs forward, so -1.25 is 1899-12-29 06:00.
double DateFromMs(double ms) {
  // Splits the milliseconds into whole days and a non-negative fraction. For example, 43200000 ms
  // (noon, 1970-01-01) gives days 0 and fraction 0.5, hence 25569.5.
  const double days = std::floor(ms / kMsPerDay);
  const double fraction = (ms - days * kMsPerDay) / kMsPerDay;
  const double whole = days + kDaysToUnixEpoch;
  return whole >= 0 ? whole + fraction : whole - fraction;
}

double MsFromDate(double date) {
  // The inverse split: -1.25 has whole -1 and fraction 0.25, so it gives (-25570 + 0.25) days in
  // ms. The result is rounded to whole milliseconds.
  const double whole = std::trunc(date);
  const double fraction = std::fabs(date - whole);
  return std::round((whole - kDaysToUnixEpoch + fraction) * kMsPerDay);
}

void StoreBytes(VARIANT* out, const void* data, size_t size) {
  // vt is set only once the array exists. A zero size makes an empty vector and copies nothing.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (!array) return;
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  if (size) std::memcpy(array->pvData, data, size);
}

// Its temporary text is gone before the caller can throw.
BSTR BstrFromDukBytes(const char* bytes, size_t length) {
  return SysAllocString(DukBytesToUtf16(std::string_view(bytes, length)));
}

void ArrayToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth);

void ToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth) {
  idx = duk_normalize_index(ctx, idx);
  // Reserves value-stack room for the pushes below, including those of nested array elements.
  duk_require_stack(ctx, 8);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
      out->vt = VT_EMPTY;
      return;
    case DUK_TYPE_NULL:
      out->vt = VT_NULL;
      return;
    case DUK_TYPE_BOOLEAN:
      out->vt = VT_BOOL;
      out->boolVal = duk_get_boolean(ctx, idx) ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case DUK_TYPE_NUMBER: {
      const double number = duk_get_number(ctx, idx);
      // 3 becomes VT_I4. 3.5, 2147483648 and -0 become VT_R8, the last keeping its sign.
      const bool integral = number >= INT32_MIN && number <= INT32_MAX && number == std::trunc(number) &&
                            !(number == 0 && std::signbit(number));
      if (integral) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(number);
      } else {
        out->vt = VT_R8;
        out->dblVal = number;
      }
      return;
    }
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      const char* bytes = duk_get_lstring(ctx, idx, &length);
      // vt is VT_BSTR even when the allocation failed, with a null bstrVal.
      out->bstrVal = BstrFromDukBytes(bytes, length);
      out->vt = VT_BSTR;
      if (!out->bstrVal) ThrowScriptError(ctx, E_OUTOFMEMORY, "Out of memory for a string argument.");
      return;
    }
    case DUK_TYPE_BUFFER: {
      duk_size_t size = 0;
      const void* data = duk_get_buffer_data(ctx, idx, &size);
      StoreBytes(out, data, size);
      return;
    }
    case DUK_TYPE_OBJECT:
      break;
    default:
      ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "This kind of value cannot be passed to an automation member.");
  }

  // Wrappers are tested first, then buffer objects, Dates and Arrays, since each of these is also
  // an object. A plain object or a function reaches the final mismatch error.
  if (IDispatch* object = WrappedDispatch(ctx, idx)) {
    // The VARIANT gets its own reference, released by whoever clears it.
    object->AddRef();
    out->vt = VT_DISPATCH;
    out->pdispVal = object;
    return;
  }
  if (IUnknown* object = WrappedUnknown(ctx, idx)) {
    object->AddRef();
    out->vt = VT_UNKNOWN;
    out->punkVal = object;
    return;
  }
  if (duk_is_buffer_data(ctx, idx)) {
    // Only Uint8Array and ArrayBuffer instances pass, with their bytes copied. Other typed arrays
    // and DataView are refused.
    if (!InstanceOfStashed(ctx, idx, kStashUint8Array) && !InstanceOfStashed(ctx, idx, kStashArrayBuffer))
      ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "Only a Uint8Array (or ArrayBuffer) passes as bytes.");
    duk_size_t size = 0;
    const void* data = duk_get_buffer_data(ctx, idx, &size);
    StoreBytes(out, data, size);
    return;
  }
  if (InstanceOfStashed(ctx, idx, kStashDate)) {
    duk_push_heap_stash(ctx);
    // The captured getTime is called with the Date as this, so replacing Date.prototype.getTime
    // after set-up changes nothing here.
    duk_get_prop_string(ctx, -1, kStashGetTime);
    duk_dup(ctx, idx);
    duk_call_method(ctx, 0);
    const double ms = duk_get_number(ctx, -1);
    duk_pop_2(ctx);
    if (std::isnan(ms)) ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "An invalid Date cannot be passed.");
    out->vt = VT_DATE;
    out->date = DateFromMs(ms);
    return;
  }
  if (duk_is_array(ctx, idx)) {
    ArrayToVariant(ctx, idx, out, depth);
    return;
  }
  ThrowScriptError(ctx, DISP_E_TYPEMISMATCH,
                   "A script object or function cannot be passed to an automation member; pass a value, an "
                   "Array, a Uint8Array, a Date or an automation object.");
}

void ArrayToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out, int depth) {
  if (depth >= kMaxDepth) ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "Arrays are nested too deeply.");
  const duk_size_t length = duk_get_length(ctx, idx);
  // SafeArrayCreateVector takes a ULONG count, so longer arrays are refused before the cast.
  if (length > 0x7FFFFFFF) ThrowScriptError(ctx, DISP_E_OVERFLOW, "The array is too long.");
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(length));
  if (!array) ThrowScriptError(ctx, E_OUTOFMEMORY, "Out of memory for an array argument.");
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  auto* elements = static_cast<VARIANT*>(array->pvData);
  // Each element is read with a get, so holes become VT_EMPTY. Depth grows per level, so an array
  // containing itself stops at kMaxDepth.
  for (duk_size_t i = 0; i < length; ++i) {
    duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
    ToVariant(ctx, -1, &elements[i], depth + 1);
    duk_pop(ctx);
  }
}

// --- VARIANT to script value

void PushDate(duk_context* ctx, double date) {
  // The captured Date constructor is called with new and the milliseconds. Date 25569.5 gives
  // 43200000, which is noon on 1970-01-01 UTC.
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kStashDate);
  duk_remove(ctx, -2);
  duk_push_number(ctx, MsFromDate(date));
  duk_new(ctx, 1);
}

void PushValue(duk_context* ctx, const VARIANT& value, int depth);

// An element of an array, as a VARIANT that borrows its value.
VARIANT BorrowElement(VARTYPE vt, const void* element, ULONG size) {
  VARIANT v;
  VariantInit(&v);
  // A VT_VARIANT element is returned as a shallow copy that still points at the array's strings
  // and objects, so nothing is released.
  if (vt == VT_VARIANT) return *static_cast<const VARIANT*>(element);
  if (vt == VT_DECIMAL) {
    std::memcpy(&v.decVal, element, sizeof(DECIMAL));
  } else {
    // Other element types copy at most 8 bytes to the start of the union, where each scalar member
    // begins.
    std::memcpy(&v.llVal, element, size < sizeof(v.llVal) ? size : sizeof(v.llVal));
  }
  v.vt = vt;
  return v;
}

// Pushes the part of an array from dimension dim (0 = the first declared)
// on, with the indices of the earlier dimensions already in indices.
void PushArrayPart(duk_context* ctx, SAFEARRAY* array, VARTYPE vt, UINT dim, LONG* indices, int depth) {
  const UINT dims = array->cDims;
  // rgsabound stores the bounds in reverse of declaration order, so dimension 0 reads the last
  // entry.
  const SAFEARRAYBOUND& bound = array->rgsabound[dims - 1 - dim];
  duk_push_array(ctx);
  // Each JavaScript index runs from 0 while the SAFEARRAY index starts at the bound's lower limit.
  // A two-dimensional array becomes an array of arrays, one per index of the first declared
  // dimension.
  for (ULONG i = 0; i < bound.cElements; ++i) {
    indices[dim] = bound.lLbound + static_cast<LONG>(i);
    if (dim + 1 < dims) {
      PushArrayPart(ctx, array, vt, dim + 1, indices, depth + 1);
    } else {
      void* element = nullptr;
      if (FAILED(SafeArrayPtrOfIndex(array, indices, &element)))
        ThrowScriptError(ctx, DISP_E_BADINDEX, "An array element could not be read.");
      // The element is converted from a borrowed copy, and nothing here owns or frees it.
      PushValue(ctx, BorrowElement(vt, element, array->cbElements), depth + 1);
    }
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
  }
}

void PushArray(duk_context* ctx, SAFEARRAY* array, int depth) {
  if (!array) {
    duk_push_null(ctx);
    return;
  }
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &vt)))
    ThrowScriptError(ctx, DISP_E_BADVARTYPE, "An array of unknown element type cannot be converted.");
  if (array->cDims == 0) {
    duk_push_array(ctx);
    return;
  }
  // A one-dimensional byte array becomes a Uint8Array over a fresh copy of its bytes, the reverse
  // of StoreBytes. Byte arrays with more dimensions become nested number arrays.
  if (vt == VT_UI1 && array->cDims == 1) {
    const ULONG size = array->rgsabound[0].cElements;
    void* data = duk_push_fixed_buffer(ctx, size);
    if (size) std::memcpy(data, array->pvData, size);
    duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_UINT8ARRAY);
    // Drops the plain buffer from the stack, leaving only the Uint8Array that refers to it.
    duk_remove(ctx, -2);
    return;
  }
  // The limit matches the eight slots of indices.
  if (array->cDims > 8) ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "The array has too many dimensions.");
  LONG indices[8] = {};
  PushArrayPart(ctx, array, vt, 0, indices, depth);
}

void PushObject(duk_context* ctx, IUnknown* object) {
  if (!object) {
    duk_push_null(ctx);
    return;
  }
  IDispatch* dispatch = nullptr;
  // An IUnknown that also answers IDispatch becomes a dispatch wrapper. Otherwise it gets an
  // opaque wrapper, which Enumerator and argument passing can still use.
  if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
    PushDispatch(ctx, dispatch);  // takes a reference of its own
    dispatch->Release();
    return;
  }
  PushUnknown(ctx, object);
}

void PushValue(duk_context* ctx, const VARIANT& value, int depth) {
  duk_require_stack(ctx, 8);
  if (depth >= kMaxDepth) ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "Values are nested too deeply.");
  VARTYPE vt = value.vt;
  // Each level of a reference to a VARIANT is followed in turn, and each counts toward kMaxDepth.
  if (vt == (VT_BYREF | VT_VARIANT)) {
    if (!value.pvarVal) ThrowScriptError(ctx, E_POINTER, "A null reference cannot be converted.");
    PushValue(ctx, *value.pvarVal, depth + 1);
    return;
  }
  if (vt & VT_ARRAY) {
    // A null reference to an array reaches PushArray as null and gives null.
    PushArray(ctx, (vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray, depth);
    return;
  }
  if (vt & VT_BYREF) {
    if (!value.byref) ThrowScriptError(ctx, E_POINTER, "A null reference cannot be converted.");
    const VARTYPE base = vt & VT_TYPEMASK;
    if (base == VT_DECIMAL) {
      VARIANT copy;
      VariantInit(&copy);
      std::memcpy(&copy.decVal, value.pdecVal, sizeof(DECIMAL));
      copy.vt = VT_DECIMAL;
      PushValue(ctx, copy, depth + 1);
      return;
    }
    // Every by-reference value is at most 8 bytes and lives where byref points.
    VARIANT copy;
    VariantInit(&copy);
    // The byte count per base type: one- and two-byte types copy 1 or 2, the 4-byte group copies
    // 4, and every other type, such as VT_R8, VT_DATE, VT_CY or VT_I8, copies 8.
    const size_t size = (base == VT_I1 || base == VT_UI1) ? 1
                        : (base == VT_I2 || base == VT_UI2 || base == VT_BOOL) ? 2
                        : (base == VT_I4 || base == VT_UI4 || base == VT_INT || base == VT_UINT || base == VT_R4 ||
                           base == VT_ERROR)
                            ? 4
                            : 8;
    // The copy borrows, so a by-reference string or object is converted without taking ownership.
    std::memcpy(&copy.llVal, value.byref, size);
    copy.vt = base;
    PushValue(ctx, copy, depth + 1);
    return;
  }
  switch (vt) {
    case VT_EMPTY: duk_push_undefined(ctx); return;
    case VT_NULL: duk_push_null(ctx); return;
    case VT_I1: duk_push_int(ctx, value.cVal); return;
    case VT_UI1: duk_push_uint(ctx, value.bVal); return;
    case VT_I2: duk_push_int(ctx, value.iVal); return;
    case VT_UI2: duk_push_uint(ctx, value.uiVal); return;
    case VT_I4: duk_push_int(ctx, value.lVal); return;
    case VT_UI4: duk_push_uint(ctx, value.ulVal); return;
    case VT_INT: duk_push_int(ctx, value.intVal); return;
    case VT_UINT: duk_push_uint(ctx, value.uintVal); return;
    // VT_I8 and VT_UI8 become doubles, which are exact up to 2^53.
    case VT_I8: duk_push_number(ctx, static_cast<double>(value.llVal)); return;
    case VT_UI8: duk_push_number(ctx, static_cast<double>(value.ullVal)); return;
    case VT_R4: duk_push_number(ctx, value.fltVal); return;
    case VT_R8: duk_push_number(ctx, value.dblVal); return;
    // Currency is a 64-bit count of ten-thousandths, so int64 15000 gives 1.5.
    case VT_CY: duk_push_number(ctx, static_cast<double>(value.cyVal.int64) / 10000.0); return;
    // An error code becomes its signed 32-bit number, so a failure HRESULT is negative.
    case VT_ERROR: duk_push_int(ctx, value.scode); return;
    case VT_BOOL: duk_push_boolean(ctx, value.boolVal != VARIANT_FALSE); return;
    case VT_DATE: PushDate(ctx, value.date); return;
    case VT_BSTR: PushUtf16(ctx, BstrView(value.bstrVal)); return;
    case VT_DISPATCH:
      if (value.pdispVal) {
        PushDispatch(ctx, value.pdispVal);
      } else {
        duk_push_null(ctx);
      }
      return;
    case VT_UNKNOWN: PushObject(ctx, value.punkVal); return;
    case VT_DECIMAL: {
      VARIANT number;
      VariantInit(&number);
      // A decimal becomes a double through VariantChangeType and may lose digits.
      if (FAILED(VariantChangeType(&number, &value, 0, VT_R8)))
        ThrowScriptError(ctx, DISP_E_OVERFLOW, "A decimal value could not be converted to a number.");
      duk_push_number(ctx, number.dblVal);
      return;
    }
    default:
      ThrowScriptError(ctx, DISP_E_BADVARTYPE, "The member returned a value of a type scripts cannot use.");
  }
}

}  // namespace

// Must run before any conversion, because the conversions find these constructors only through the
// stash. Date.prototype is popped once getTime has been stored.
void InitConversions(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_get_global_string(ctx, "Date");
  duk_get_prop_string(ctx, -1, "prototype");
  duk_get_prop_string(ctx, -1, "getTime");
  duk_put_prop_string(ctx, -4, kStashGetTime);
  duk_pop(ctx);
  duk_put_prop_string(ctx, -2, kStashDate);
  duk_get_global_string(ctx, "Uint8Array");
  duk_put_prop_string(ctx, -2, kStashUint8Array);
  duk_get_global_string(ctx, "ArrayBuffer");
  duk_put_prop_string(ctx, -2, kStashArrayBuffer);
  duk_pop(ctx);
}

// Both entry points start the nesting count at depth 0.
void JsToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out) { ToVariant(ctx, idx, out, 0); }

void PushVariant(duk_context* ctx, const VARIANT& value) { PushValue(ctx, value, 0); }

}  // namespace qorv::script
