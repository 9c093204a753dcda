// Value records: the type word, then the value's data; arrays with their
// bounds and elements.
#include <cstring>
#include <new>
#include <vector>

#include "objects/streams/serialisation_io.h"
#include "objects/streams/variant_serialisation.h"
#include "platform/com/variant_holder.h"

namespace qorv {

using serialisation::BytesLeft;
using serialisation::NestingGuard;
using serialisation::ReadBounded;
using serialisation::ReadExact;
using serialisation::ReadValue;
using serialisation::WriteExact;
using serialisation::WriteValue;

namespace {

// The data bytes of a value of a fixed size; 0 for the rest. Besides the
// scalars a stored value may be an HRESULT, and a DECIMAL's data is all of
// it after the type word.
ULONG FixedSize(VARTYPE vt) {
  if (vt == VT_HRESULT) return 4;
  if (vt == VT_DECIMAL) return 14;
  return ULONG(ScalarBytes(vt));
}

// Where a fixed-size value's data lies in the VARIANT: offset 8, or for a
// DECIMAL everything after the type word.
size_t DataOffset(VARTYPE vt) { return vt == VT_DECIMAL ? 2 : 8; }

// Array elements the format carries: VARIANTs and fixed sizes. DECIMAL
// elements occupy 16 bytes, not the 14 of a DECIMAL value, so there is no
// agreed form for them and they are refused.
bool CarriedElement(VARTYPE element) {
  return element == VT_VARIANT || (FixedSize(element) != 0 && element != VT_DECIMAL);
}

// Element size in the array's memory and in the stream.
ULONG ElementBytes(VARTYPE element) { return element == VT_VARIANT ? sizeof(VARIANT) : FixedSize(element); }

// Arrays larger than a 32-bit address space could hold are refused.
constexpr ULONGLONG kMaxArrayBytes = 0xFFFFFFFFull;

bool ElementCount(const SAFEARRAYBOUND* bounds, USHORT dims, ULONG elementBytes, ULONGLONG* count) {
  ULONGLONG total = 1;
  for (USHORT d = 0; d < dims; ++d) {
    if (__builtin_mul_overflow(total, ULONGLONG(bounds[d].cElements), &total)) return false;
    if (total > kMaxArrayBytes) return false;
  }
  *count = total;
  return total * elementBytes <= kMaxArrayBytes;
}

class ArrayLock {
 public:
  explicit ArrayLock(SAFEARRAY* array) : m_array(array), m_result(SafeArrayLock(array)) {}
  ~ArrayLock() {
    if (SUCCEEDED(m_result)) SafeArrayUnlock(m_array);
  }
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  HRESULT Result() const { return m_result; }

 private:
  SAFEARRAY* m_array;
  HRESULT m_result;
};

HRESULT WriteArray(SAFEARRAY* array, VARTYPE element, IStream* stream) {
  if (!array || array->cDims == 0 || !CarriedElement(element)) return DISP_E_BADVARTYPE;
  // The VARIANT's type names the elements; an array whose elements have
  // another size would be read past its end.
  if (array->cbElements != ElementBytes(element)) return DISP_E_BADVARTYPE;
  ArrayLock lock(array);
  if (FAILED(lock.Result())) return lock.Result();
  HRESULT hr = WriteValue(stream, array->cDims);
  if (SUCCEEDED(hr)) hr = WriteExact(stream, array->rgsabound, ULONGLONG(array->cDims) * sizeof(SAFEARRAYBOUND));
  if (FAILED(hr)) return hr;
  ULONGLONG count = 1;
  for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  if (element != VT_VARIANT) return WriteExact(stream, array->pvData, count * FixedSize(element));
  const auto* elements = static_cast<const VARIANT*>(array->pvData);
  for (ULONGLONG i = 0; i < count; ++i) {
    hr = WriteVariantData(elements[i], stream);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// VARIANTs read so far, cleared unless handed over.
struct ReadElements {
  std::vector<VARIANT> items;
  ~ReadElements() {
    for (VARIANT& item : items) VariantClear(&item);
  }
};

HRESULT ReadVariantElements(IStream* stream, ULONGLONG count, ReadElements& read) {
  // The containers here and in the nested reads report a failed allocation
  // only by throwing; it ends here as E_OUTOFMEMORY.
  try {
    // Grown as elements arrive, so a lying count ends at the end of the stream.
    for (ULONGLONG i = 0; i < count; ++i) {
      CVariant item;
      const HRESULT hr = ReadVariantData(&item, stream);
      if (FAILED(hr)) return hr;
      read.items.push_back(item.Detach());
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The fewest stream bytes one element takes: a VARIANT's type word, or
// the fixed size.
ULONG StoredElementBytes(VARTYPE element) { return element == VT_VARIANT ? sizeof(VARTYPE) : FixedSize(element); }

// Reads the elements straight into an array made up front. Only for a
// count the stream's remaining bytes can hold, so the allocation is bounded
// by what the stream really carries.
HRESULT ReadIntoArray(VARTYPE element, USHORT dims, SAFEARRAYBOUND* bounds, ULONGLONG count, IStream* stream,
                      VARIANT* value) {
  SAFEARRAY* array = SafeArrayCreate(element, dims, bounds);
  if (!array) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  if (element == VT_VARIANT) {
    auto* items = static_cast<VARIANT*>(array->pvData);
    for (ULONGLONG i = 0; i < count && SUCCEEDED(hr); ++i) hr = ReadVariantData(&items[i], stream);
  } else {
    hr = ReadExact(stream, array->pvData, ULONG(count * FixedSize(element)));
  }
  if (FAILED(hr)) {
    SafeArrayDestroy(array);  // clears the VARIANTs read so far
    return hr;
  }
  value->parray = array;
  value->vt = VT_ARRAY | element;
  return S_OK;
}

HRESULT ReadArray(VARTYPE element, IStream* stream, VARIANT* value) {
  if (!CarriedElement(element)) return DISP_E_BADVARTYPE;
  USHORT dims = 0;
  HRESULT hr = ReadValue(stream, dims);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> boundBytes;
  hr = ReadBounded(stream, ULONGLONG(dims) * sizeof(SAFEARRAYBOUND), boundBytes);
  if (FAILED(hr)) return hr;
  // Stored last dimension first; SafeArrayCreate takes the first first.
  std::vector<SAFEARRAYBOUND> bounds(dims);
  for (USHORT d = 0; d < dims; ++d)
    std::memcpy(&bounds[dims - 1 - d], boundBytes.data() + size_t(d) * sizeof(SAFEARRAYBOUND), sizeof(SAFEARRAYBOUND));
  ULONGLONG count = 0;
  if (dims == 0 || !ElementCount(bounds.data(), dims, ElementBytes(element), &count)) return E_OUTOFMEMORY;

  // A stream that knows its end says at once whether the elements can be
  // there; a count they cannot fill ends the stream inside the value.
  if (ULONGLONG left = 0; BytesLeft(stream, left)) {
    if (count > left / StoredElementBytes(element)) return kStreamEndedError;
    return ReadIntoArray(element, dims, bounds.data(), count, stream, value);
  }

  // Otherwise the elements are read before the array is made, so its size
  // is only allocated once the stream has delivered its contents.
  std::vector<BYTE> data;
  ReadElements variants;
  hr = element == VT_VARIANT ? ReadVariantElements(stream, count, variants)
                             : ReadBounded(stream, count * FixedSize(element), data);
  if (FAILED(hr)) return hr;
  SAFEARRAY* array = SafeArrayCreate(element, dims, bounds.data());
  if (!array) return E_OUTOFMEMORY;
  if (element == VT_VARIANT) {
    if (count) std::memcpy(array->pvData, variants.items.data(), size_t(count) * sizeof(VARIANT));
    variants.items.clear();  // the array owns them now
  } else if (!data.empty()) {
    std::memcpy(array->pvData, data.data(), data.size());
  }
  value->parray = array;
  value->vt = VT_ARRAY | element;
  return S_OK;
}

HRESULT ReadString(IStream* stream, VARIANT* value) {
  ULONG length = 0;
  HRESULT hr = ReadValue(stream, length);
  if (FAILED(hr)) return hr;
  BSTR text = nullptr;
  if (length != 0) {
    if (length < 2) return E_OUTOFMEMORY;
    if (ULONGLONG left = 0; BytesLeft(stream, left) && length > left) return kStreamEndedError;
    std::vector<BYTE> bytes;
    hr = ReadBounded(stream, length, bytes);
    if (FAILED(hr)) return hr;
    // The stored terminator is not trusted: the string gets its own.
    text = SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), length - 2);
    if (!text) return E_OUTOFMEMORY;
  }
  value->bstrVal = text;
  value->vt = VT_BSTR;
  return S_OK;
}

HRESULT ReadObject(VARTYPE vt, IStream* stream, VARIANT* value) {
  IUnknown* object = nullptr;
  const HRESULT hr = ReadObjectData(stream, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                    reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  value->punkVal = object;
  value->vt = vt;
  return S_OK;
}

HRESULT ReadFixed(VARTYPE vt, IStream* stream, VARIANT* value) {
  BYTE data[16];
  const ULONG size = FixedSize(vt);
  const HRESULT hr = ReadExact(stream, data, size);
  if (FAILED(hr)) return hr;
  std::memcpy(reinterpret_cast<BYTE*>(value) + DataOffset(vt), data, size);
  value->vt = vt;
  return S_OK;
}

}  // namespace

HRESULT WriteVariantData(const VARIANT& value, IStream* stream) {
  if (!stream) return E_POINTER;
  NestingGuard nesting;
  if (!nesting.Entered()) return kNestingTooDeepError;
  const VARTYPE vt = value.vt;
  const VARTYPE word = (vt & VT_ARRAY) ? VARTYPE(vt & ~VT_BYREF) : vt;
  HRESULT hr = WriteValue(stream, word);
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_VOID:
    case kEndOfValuesType:
      return S_OK;
    case VT_BSTR: {
      // The text and its terminator; a null string is a length of 0.
      const ULONG length = value.bstrVal ? SysStringByteLen(value.bstrVal) + 2 : 0;
      hr = WriteValue(stream, length);
      if (SUCCEEDED(hr) && length) hr = WriteExact(stream, value.bstrVal, length);
      return hr;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return WriteObjectData(value.punkVal, stream, true);
    default:
      break;
  }
  if (vt & VT_ARRAY) {
    if (vt & VT_BYREF) return WriteArray(value.pparray ? *value.pparray : nullptr, vt & VT_TYPEMASK, stream);
    if (vt & ~(VT_ARRAY | VT_TYPEMASK)) return DISP_E_BADVARTYPE;
    return WriteArray(value.parray, vt & VT_TYPEMASK, stream);
  }
  const ULONG size = FixedSize(vt);
  if (size == 0) return DISP_E_BADVARTYPE;
  return WriteExact(stream, reinterpret_cast<const BYTE*>(&value) + DataOffset(vt), size);
}

HRESULT WriteEndOfValues(IStream* stream) {
  if (!stream) return E_POINTER;
  return WriteValue(stream, kEndOfValuesType);
}

HRESULT ReadVariantData(VARIANT* value, IStream* stream) {
  if (!value || !stream) return E_POINTER;
  VariantClear(value);
  NestingGuard nesting;
  if (!nesting.Entered()) return kNestingTooDeepError;
  VARTYPE vt = 0;
  const HRESULT hr = ReadValue(stream, vt);
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_VOID:
      value->vt = vt;
      return S_OK;
    case kEndOfValuesType:
      return S_END_OF_VALUES;
    case VT_BSTR:
      return ReadString(stream, value);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return ReadObject(vt, stream, value);
    default:
      break;
  }
  if ((vt & ~VT_TYPEMASK) == VT_ARRAY) return ReadArray(vt & VT_TYPEMASK, stream, value);
  if (FixedSize(vt) == 0) return DISP_E_BADVARTYPE;
  return ReadFixed(vt, stream, value);
}

}  // namespace qorv
