// Finding class objects by class identifier: the program's own class table
// (which nothing fills, so every lookup in it fails) and, behind it, the
// stand-in for the system's class registration, which knows the classes the
// program can create. The object reader uses both to bring back objects
// that were written inside a VARIANT.
#pragma once

#include <functional>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv {

// --- The program's class table.
// The entry's class object, asked for the interface; CO_E_CLASSSTRING when
// the table has no entry.
HRESULT FindClassObject(REFCLSID clsid, REFIID iid, void** object);
bool IsRegisteredClass(REFCLSID clsid);
// The class factory from the table, then its CreateInstance.
HRESULT CreateFromClassTable(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// As CreateFromClassTable, but a class the table lacks comes from the
// system's class registration.
HRESULT CreateFromClassTableOrSystem(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// --- The stand-in for the system's class registration.
// Makes a new object of a creatable class, returned with one reference.
using CreateObjectFn = std::function<HRESULT(IUnknown** object)>;
// Registers a creatable class; a later registration of the same identifier
// replaces the earlier one. Returns false when the identifier was present.
bool RegisterCreatableClass(REFCLSID clsid, CreateObjectFn create);
void UnregisterCreatableClass(REFCLSID clsid);
// The class factory of a registered class; REGDB_E_CLASSNOTREG otherwise.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);

}  // namespace qorv
