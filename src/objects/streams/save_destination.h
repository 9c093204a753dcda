// Writing to the destination argument of a Save member. A path names a file
// that is replaced as one step once everything is written, so a failed save
// leaves the file as it was; a stream is written as it is.
#pragma once

#include <functional>

#include "platform/com/interfaces.h"

namespace qorv {

// write gets the stream and returns its first failure. For a path the file
// is replaced only when write succeeds. TYPE_E_TYPEMISMATCH for a value that
// is neither a path nor a stream.
HRESULT SaveToDestination(const VARIANT& destination, const std::function<HRESULT(IStream*)>& write);

}  // namespace qorv
