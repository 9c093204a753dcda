// The registry of type information: each interface's CTypeInfo, built from
// the member table its layer hands in. The runtime knows no interface of
// its own; the layers of objects register theirs at start-up.
#pragma once

#include "automation/type_info.h"

namespace qorv {

// An interface's member table and dispatcher, defined beside its class.
struct InterfaceTable {
  MemberRecord* members;
  UINT count;
  DispatchFn dispatcher;
};

// Builds the type information of iid from its table and keeps it for the
// life of the program, since objects released at exit may still dispatch.
// Registering an identifier again gives the first registration back, so a
// layer may register more than once. Safe from any thread.
CTypeInfo& RegisterInterface(REFIID iid, const char16_t* name, const InterfaceTable& table);

}  // namespace qorv
