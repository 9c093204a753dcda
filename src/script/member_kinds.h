// How a script's obj.Name without a call is answered, from the object's type
// information: a property get without parameters is read at once; a method or
// a property get that takes parameters gives a callable. Type information is
// read once per ITypeInfo and kept for the life of the script engine.
#pragma once

#include <map>
#include <unordered_map>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv::script {

enum class MemberUse {
  kReadNow,    // a property get without parameters
  kCallable,   // a method, or a property get with parameters
  kUntyped,    // no type information: a callable that also converts to the value
};

class CMemberKinds {
 public:
  MemberUse Of(IDispatch* object, DISPID id);
  // The interface name the type information documents; empty without one.
  std::u16string InterfaceName(IDispatch* object);

 private:
  struct Kinds {
    bool getWithoutParams = false;
    bool getWithParams = false;
    bool method = false;
  };
  struct TypeEntry {
    ComPtr<ITypeInfo> info;  // keeps the pointer that keys the entry valid
    std::unordered_map<DISPID, Kinds> members;
    std::u16string name;
  };

  TypeEntry* EntryOf(IDispatch* object);
  static void ReadMembers(TypeEntry& entry);

  std::map<ITypeInfo*, TypeEntry> m_types;
};

}  // namespace qorv::script
