// SAFEARRAY: a descriptor with its bounds stored last dimension first and
// a separate data block. The element type is kept in the 4 bytes just
// before the descriptor (FADF_HAVEVARTYPE); the descriptor is allocated
// with a 16-byte hidden prefix for it so the descriptor stays aligned.
// Elements are laid out with the first declared dimension varying fastest.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"
#include "platform/com/variant_internal.h"

namespace qorv {

namespace {

// FreeDescriptor steps back this many bytes to reach the calloc block, and SafeArrayGetVartype
// reads the 4 bytes just before the descriptor, so all three must agree on the prefix.
constexpr size_t kHiddenPrefix = 16;
// Arrays whose memory belongs to the caller: their resources are released
// but their blocks are not freed.
constexpr USHORT kCallerOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
// SafeArrayLock refuses a lock beyond this count with E_UNEXPECTED.
constexpr ULONG kMaxLocks = 0xFFFF;

size_t DescriptorSize(UINT dims) { return offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND); }

// Only these four types get a release flag; elements of every other type are copied and discarded
// byte for byte.
USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

// The number of elements, or false when the product overflows.
bool ElementCount(const SAFEARRAY* array, size_t* count) {
  // Starts at 1 for the empty product; bounds of 3 and 4 elements give 12, and any dimension of 0
  // elements makes the count 0.
  size_t total = 1;
  for (USHORT i = 0; i < array->cDims; ++i)
    if (__builtin_mul_overflow(total, size_t(array->rgsabound[i].cElements), &total)) return false;
  *count = total;
  return true;
}

// Yields 0 when the product overflows; arrays made by SafeArrayCreate passed the same check at
// creation.
size_t ElementCount(const SAFEARRAY* array) {
  size_t count = 0;
  ElementCount(array, &count);
  return count;
}

SAFEARRAY* AllocateDescriptor(UINT dims, VARTYPE vt) {
  auto* block = static_cast<char*>(std::calloc(1, kHiddenPrefix + DescriptorSize(dims)));
  if (!block) return nullptr;
  const uint32_t storedType = vt;
  // The type word goes in the last 4 bytes of the prefix, bytes 12 to 15 of the block, right
  // before the descriptor at byte 16.
  std::memcpy(block + kHiddenPrefix - sizeof storedType, &storedType, sizeof storedType);
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kHiddenPrefix);
  array->cDims = static_cast<USHORT>(dims);
  return array;
}

void FreeDescriptor(SAFEARRAY* array) {
  if (!(array->fFeatures & kCallerOwned)) std::free(reinterpret_cast<char*>(array) - kHiddenPrefix);
}

// Releases what the elements own (strings, references, nested values).
void ReleaseElements(SAFEARRAY* array) {
  // Zero-element arrays made here have no data block, so there is nothing to release.
  if (!array->pvData) return;
  const size_t count = ElementCount(array);
  if (array->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(array->pvData);
    for (size_t i = 0; i < count; ++i) SysFreeString(items[i]);
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* items = static_cast<IUnknown**>(array->pvData);
    for (size_t i = 0; i < count; ++i)
      if (items[i]) items[i]->Release();
  } else if (array->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(array->pvData);
    for (size_t i = 0; i < count; ++i) VariantClear(&items[i]);
  }
}

// The element at indices (first declared dimension first), checking bounds.
HRESULT LocateElement(SAFEARRAY* array, const LONG* indices, void** element) {
  if (!array || !indices || !element) return E_INVALIDARG;
  // For an array declared with dimensions {2 elements from 0} then {3 elements from 1}, indices
  // {1, 2} give position 1 at stride 1, then position 1 at stride 2. That makes offset 3, so the
  // element sits at pvData plus 3 * cbElements.
  size_t offset = 0;
  size_t stride = 1;
  // rgsabound[cDims - 1] is the first declared dimension, the fastest.
  for (UINT d = 0; d < array->cDims; ++d) {
    const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - 1 - d];
    // Computed in 64 bits so an index far below a negative lower bound cannot wrap round into
    // range.
    const int64_t position = int64_t(indices[d]) - bound.lLbound;
    if (position < 0 || position >= int64_t(bound.cElements)) return DISP_E_BADINDEX;
    offset += size_t(position) * stride;
    stride *= bound.cElements;
  }
  *element = static_cast<char*>(array->pvData) + offset * array->cbElements;
  return S_OK;
}

// Copies count elements from source into zeroed target storage.
HRESULT CopyElements(const SAFEARRAY* source, void* target, size_t count) {
  // A failure partway leaves the elements copied so far in target and the rest still zero. The
  // target must start zeroed so that SafeArrayCopy can then destroy the half-made array and
  // release only real values.
  if (source->fFeatures & FADF_BSTR) {
    const auto* from = static_cast<const BSTR*>(source->pvData);
    auto* to = static_cast<BSTR*>(target);
    for (size_t i = 0; i < count; ++i)
      if (!com_detail::CopyBstr(from[i], &to[i])) return E_OUTOFMEMORY;
  } else if (source->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* const* from = static_cast<IUnknown* const*>(source->pvData);
    auto** to = static_cast<IUnknown**>(target);
    for (size_t i = 0; i < count; ++i) {
      to[i] = from[i];
      if (to[i]) to[i]->AddRef();
    }
  } else if (source->fFeatures & FADF_VARIANT) {
    const auto* from = static_cast<const VARIANT*>(source->pvData);
    auto* to = static_cast<VARIANT*>(target);
    for (size_t i = 0; i < count; ++i) {
      const HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (FAILED(hr)) return hr;
    }
  } else if (count) {
    // Every other type is plain bytes; skipped for zero elements, where pvData is null.
    std::memcpy(target, source->pvData, count * source->cbElements);
  }
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const size_t elementSize = com_detail::ElementSize(vt);
  // An element size of 0 marks a type that cannot be stored, such as VT_EMPTY; more than 0xFFFF
  // dimensions would not fit the USHORT the count is cast to below.
  if (elementSize == 0 || dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  SAFEARRAY* array = AllocateDescriptor(dims, vt);
  if (!array) return nullptr;
  array->fFeatures = FeaturesFor(vt);
  array->cbElements = static_cast<ULONG>(elementSize);
  // The caller lists the first dimension first; the descriptor keeps the
  // last dimension first.
  for (UINT i = 0; i < dims; ++i) array->rgsabound[dims - 1 - i] = bounds[i];
  size_t count;
  size_t bytes;
  // Both the element count and the byte total are checked for overflow before any data block is
  // allocated.
  if (!ElementCount(array, &count) || __builtin_mul_overflow(count, elementSize, &bytes)) {
    FreeDescriptor(array);
    return nullptr;
  }
  // An array with no elements keeps pvData null rather than owning an empty block.
  if (bytes) {
    array->pvData = std::calloc(1, bytes);
    if (!array->pvData) {
      FreeDescriptor(array);
      return nullptr;
    }
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  const SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  // A null array is not an error; a locked one is refused and left whole.
  if (!array) return S_OK;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(array);
  if (!(array->fFeatures & kCallerOwned)) std::free(array->pvData);
  array->pvData = nullptr;
  FreeDescriptor(array);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[array->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dim];
  // An empty dimension has an upper bound one below its lower bound.
  *bound = static_cast<LONG>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  // Descriptors made in this file always carry FADF_HAVEVARTYPE. The flag fallbacks serve other
  // descriptors, and one with none of these flags has no type to report.
  if (array->fFeatures & FADF_HAVEVARTYPE) {
    uint32_t stored;
    std::memcpy(&stored, reinterpret_cast<char*>(array) - sizeof stored, sizeof stored);
    *vt = static_cast<VARTYPE>(stored);
  } else if (array->fFeatures & FADF_BSTR) {
    *vt = VT_BSTR;
  } else if (array->fFeatures & FADF_UNKNOWN) {
    *vt = VT_UNKNOWN;
  } else if (array->fFeatures & FADF_DISPATCH) {
    *vt = VT_DISPATCH;
  } else if (array->fFeatures & FADF_VARIANT) {
    *vt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

// The lock is a count, not a mutex: SafeArrayDestroy fails with DISP_E_ARRAYISLOCKED while it is
// nonzero.
HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

// Every successful call must be paired with SafeArrayUnaccessData, or the array can never be
// destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element) {
  return LocateElement(array, indices, element);
}

// value must point at storage of the element type; strings come out as a new copy and interfaces
// with an added reference, both of which the caller then owns.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* element;
  HRESULT hr = LocateElement(array, indices, &element);
  if (FAILED(hr)) return hr;
  SafeArrayLock(array);
  if (array->fFeatures & FADF_BSTR) {
    hr = com_detail::CopyBstr(*static_cast<BSTR*>(element), static_cast<BSTR*>(value)) ? S_OK : E_OUTOFMEMORY;
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* object = *static_cast<IUnknown**>(element);
    if (object) object->AddRef();
    *static_cast<IUnknown**>(value) = object;
  } else if (array->fFeatures & FADF_VARIANT) {
    // The caller's VARIANT is storage to fill, not a value to clear.
    auto* out = static_cast<VARIANT*>(value);
    VariantInit(out);
    hr = VariantCopy(out, static_cast<VARIANT*>(element));
  } else {
    std::memcpy(value, element, array->cbElements);
  }
  SafeArrayUnlock(array);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* value) {
  void* element;
  HRESULT hr = LocateElement(array, indices, &element);
  if (FAILED(hr)) return hr;
  SafeArrayLock(array);
  // Strings and interfaces are passed as themselves, not by address.
  if (array->fFeatures & FADF_BSTR) {
    // The copy is made before the old string is freed, so on failure the element keeps its old
    // value.
    BSTR copy;
    if (com_detail::CopyBstr(static_cast<BSTR>(value), &copy)) {
      SysFreeString(*static_cast<BSTR*>(element));
      *static_cast<BSTR*>(element) = copy;
    } else {
      hr = E_OUTOFMEMORY;
    }
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* object = static_cast<IUnknown*>(value);
    // AddRef comes before Release, so storing the object the element already holds never drops its
    // count to zero in between.
    if (object) object->AddRef();
    IUnknown* old = *static_cast<IUnknown**>(element);
    *static_cast<IUnknown**>(element) = object;
    if (old) old->Release();
  } else if (array->fFeatures & FADF_VARIANT) {
    if (!value) hr = E_INVALIDARG;
    else hr = VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
  } else {
    if (!value) hr = E_INVALIDARG;
    else std::memcpy(element, value, array->cbElements);
  }
  SafeArrayUnlock(array);
  return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  // A null source gives success with a null copy.
  if (!array) return S_OK;
  VARTYPE vt = VT_EMPTY;
  // A source with no recorded type leaves vt as VT_EMPTY for the new hidden prefix.
  SafeArrayGetVartype(array, &vt);
  SAFEARRAY* result = AllocateDescriptor(array->cDims, vt);
  if (!result) return E_OUTOFMEMORY;
  // The copy's descriptor and data are allocated here, so the caller-owned flags are dropped and
  // SafeArrayDestroy frees them; cLocks starts at zero from calloc.
  result->fFeatures = array->fFeatures & ~kCallerOwned;
  result->cbElements = array->cbElements;
  std::memcpy(result->rgsabound, array->rgsabound, array->cDims * sizeof(SAFEARRAYBOUND));
  const size_t count = ElementCount(array);
  if (count && array->pvData) {
    result->pvData = std::calloc(count, array->cbElements);
    if (!result->pvData) {
      // Nothing is copied yet, so only the descriptor is freed; after a partial copy
      // SafeArrayDestroy releases what was copied.
      FreeDescriptor(result);
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = CopyElements(array, result->pvData, count);
    if (FAILED(hr)) {
      SafeArrayDestroy(result);
      return hr;
    }
  }
  *copy = result;
  return S_OK;
}

}  // namespace qorv
