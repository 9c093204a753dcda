// Conversions between the program's values and automation values that
// several objects share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/interfaces.h"

namespace qorv {

// Text that came in through automation, taken up to its first NUL.
std::u16string_view TextUpToNul(BSTR text);

// Stores a new BSTR of the text; E_OUTOFMEMORY when it cannot be allocated.
HRESULT StoreText(std::u16string_view text, BSTR* out);

// A one-dimensional VARIANT array (lower bound 0) of count elements, each
// filled by fill(index, element); stored in out as VT_ARRAY|VT_VARIANT.
HRESULT StoreVariantArray(size_t count, const std::function<void(size_t, VARIANT&)>& fill, VARIANT* out);
// Fills an element with a new BSTR, or with VT_ERROR holding E_OUTOFMEMORY.
void FillText(VARIANT& element, std::u16string_view text);

// The bytes as VT_ARRAY|VT_UI1.
HRESULT StoreBytes(const std::vector<uint8_t>& bytes, VARIANT* out);

}  // namespace qorv
