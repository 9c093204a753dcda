// Turns the source or destination argument of an automation method into a
// stream: a text that looks like a file path opens that file, an object
// that is a stream is used as it is, and for reading anything else is read
// as its own bytes.
#pragma once

#include <string_view>

#include "platform/com/interfaces.h"

namespace qorv {

// True for a text that is taken as a file path: 1 to 260 characters, the
// first not a space, the last not U+FFFF, no control character and none of
// # % & * | " < >.
bool LooksLikeFilePath(BSTR text);

// For reading a path is opened (mode 1, share 3), for writing it is created
// or truncated. The stream comes back with one reference. For writing a
// value that is neither a path nor a stream gives TYPE_E_TYPEMISMATCH.
HRESULT StreamFromVariant(const VARIANT& value, bool forReading, IStream** stream);

}  // namespace qorv
