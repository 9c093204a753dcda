// The classes scripts create by ProgID with CreateObject.
#pragma once

#include <string_view>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv::script {

// A new object of the class the ProgID names (ASCII letters in any case):
// "QORV.BaseStream" and "QORV.FileStream" through the class registration,
// "QORV.SysInfo" (a new system-information object) and "QORV.MessageManager"
// (a new, empty Languages collection). REGDB_E_CLASSNOTREG for any other.
HRESULT CreateObjectByProgId(std::u16string_view progId, ComPtr<IDispatch>& object);

}  // namespace qorv::script
