// Helpers that describe interface members for the static member tables.
#pragma once

#include "automation/type_info.h"

namespace qorv {

// A parameter of the given type; optional ones may carry a default.
ELEMDESC Param(VARTYPE type, USHORT flags = PARAMFLAG_FIN, PARAMDESCEX* defaultValue = nullptr);
ELEMDESC OptionalParam(VARTYPE type, PARAMDESCEX* defaultValue = nullptr);

// What a member is, where its slot is and what it returns.
struct MemberShape {
  MEMBERID id;
  INVOKEKIND kind;
  int slot;  // counting IUnknown's three and IDispatch's four slots first
  VARTYPE result;
  ELEMDESC* params = nullptr;
  SHORT paramCount = 0;
  SHORT optionalCount = 0;
  WORD funcFlags = 0;
};
MemberRecord Member(const char16_t* name, const MemberShape& shape);

// Defaults of optional parameters.
PARAMDESCEX* DefaultEmptyText();
PARAMDESCEX* DefaultInteger(LONG value);

}  // namespace qorv
