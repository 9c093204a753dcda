/*
 * Implements the IEnumVARIANT that walks a CSysInfo's fact names by index. Next asks the
 * collection for up to count names from the current position and turns them into BSTR items, while
 * Skip, Reset and Clone move or copy that position under the same mutex.
 */
#include "objects/sysinfo/key_enumerator.h"

#include <limits>
#include <new>
#include <string>
#include <vector>

namespace qorv {

CKeyEnumerator::CKeyEnumerator(CSysInfo* collection, ULONG position)
    : m_position(position), m_collection(collection) {}

void* CKeyEnumerator::OwnInterface(REFIID iid) {
  return iid == IID_IEnumVARIANT ? static_cast<IEnumVARIANT*>(this) : nullptr;
}

HRESULT CKeyEnumerator::Next(ULONG count, VARIANT* items, ULONG* fetched) {
  // Asking for more than one item needs fetched, so the caller can learn how many were filled.
  if (!items || (count != 1 && !fetched)) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  // Every item starts empty, so slots past the last name stay VT_EMPTY.
  for (ULONG i = 0; i < count; ++i) VariantInit(&items[i]);
  std::vector<std::u16string> names;
  std::lock_guard<std::mutex> guard(m_lock);
  const ULONG copied = ULONG(m_collection->CopyNames(m_position, count, names));
  for (ULONG i = 0; i < copied; ++i) {
    BSTR name = SysAllocString(names[i]);
    if (name) {
      items[i].vt = VT_BSTR;
      items[i].bstrVal = name;
    } else {
      // A name whose string could not be allocated still takes its slot as an error item, and the
      // position still moves past it.
      items[i].vt = VT_ERROR;
      items[i].scode = E_OUTOFMEMORY;
    }
  }
  m_position += copied;
  if (fetched) *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

HRESULT CKeyEnumerator::Skip(ULONG count) {
  // Past the end is allowed; the position stops at the top instead of
  // wrapping round to the start.
  std::lock_guard<std::mutex> guard(m_lock);
  const ULONG room = std::numeric_limits<ULONG>::max() - m_position;
  m_position += count < room ? count : room;
  return S_OK;
}

HRESULT CKeyEnumerator::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_position = 0;
  return S_OK;
}

HRESULT CKeyEnumerator::Clone(IEnumVARIANT** copy) {
  if (!copy) return E_POINTER;
  ULONG position;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    position = m_position;
  }
  *copy = MakeObject<CKeyEnumerator>(std::nothrow, m_collection.Get(), position).Detach();
  return *copy ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qorv
