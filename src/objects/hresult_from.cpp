/*
 * Turns an errno value into an HRESULT by way of its Win32 error number.
 */
#include "objects/hresult_from.h"

namespace qorv {

HRESULT HResultFromErrno(int err) { return HResultFromWin32(Win32ErrorFromErrno(err)); }

}  // namespace qorv
