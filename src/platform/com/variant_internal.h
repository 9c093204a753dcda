// Helpers shared by the VARIANT, SAFEARRAY and conversion code of this
// folder; not for use outside it.
#pragma once

#include <cstddef>

#include "platform/com/variant.h"

namespace qorv::com_detail {

// True for a type word a VARIANT may hold (with VT_BYREF or VT_ARRAY).
bool IsValidVariantType(VARTYPE vt);

// The byte size of one value of a plain element type, 0 for types that
// cannot be stored in a SAFEARRAY.
size_t ElementSize(VARTYPE vt);

// A new BSTR with the same bytes (odd lengths kept); null stays null.
// Returns false when memory runs out.
bool CopyBstr(BSTR source, BSTR* copy);

// A VARIANT with every byte zero (VT_EMPTY).
VARIANT ZeroVariant();

// Clears dest and moves value into it. If dest cannot be cleared (a locked
// array), value is cleared instead and the error returned. dest may hold
// the source value was made from: it goes only after the new one exists.
HRESULT ReplaceVariant(VARIANT* dest, VARIANT* value);

}  // namespace qorv::com_detail
