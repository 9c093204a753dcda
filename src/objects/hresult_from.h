// The objects' one way from a system error to the HRESULT their COM methods
// return: an errno value or a Win32 error number becomes an HRESULT of the
// Win32 facility, whose text the dispatch framework finds again. A Status
// goes through ToHResult (platform/status.h), which gives the same numbers.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/win32_error.h"

namespace qorv {

// The HRESULT of a Win32 error number (win32_error.h); S_OK for 0.
constexpr HRESULT HResultFromWin32(uint32_t error) { return HRESULT_FROM_WIN32(error); }

// The HRESULT of an errno value through its Win32 number; S_OK for 0.
HRESULT HResultFromErrno(int err);

// The end of the data (Win32 error 38), which readers stop at.
inline constexpr HRESULT kEndOfDataResult = HResultFromWin32(kErrorHandleEof);

}  // namespace qorv
