// The program's own dual interfaces, with their members in slot order after
// the seven slots of IUnknown and IDispatch, and the registry of their type
// information.
#pragma once

#include "automation/type_info.h"
#include "platform/com/interfaces.h"

namespace qorv {

// The Languages collection.
struct IMessageManager : IDispatch {
  virtual HRESULT GetLanguage(BSTR name, IDispatch** language) = 0;
  virtual HRESULT AddLanguage(BSTR name, LONG codePage, IDispatch** language) = 0;
  virtual HRESULT RemoveLanguage(BSTR name) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Languages(VARIANT* languages) = 0;
  virtual HRESULT Load(VARIANT source) = 0;
  virtual HRESULT Save(VARIANT destination) = 0;
};

// The messages of one language.
struct IMessageColl : IDispatch {
  virtual HRESULT GetMessage(BSTR name, BSTR* text) = 0;
  virtual HRESULT FormatMessage(BSTR name, BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8,
                                BSTR* text) = 0;
  virtual HRESULT AddMessage(BSTR name, BSTR text) = 0;
  virtual HRESULT RemoveMessage(BSTR name) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Language(BSTR* language) = 0;
  virtual HRESULT get_CodePage(LONG* codePage) = 0;
  virtual HRESULT get_Names(VARIANT* names) = 0;
  virtual HRESULT get_Messages(VARIANT* messages) = 0;
};

// The system-information object.
struct ISysInfo : IDispatch {
  virtual HRESULT get_Item(VARIANT selector, VARIANT* value) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT get_Key(VARIANT selector, VARIANT* name) = 0;
  virtual HRESULT Add(BSTR name, BSTR value) = 0;
  virtual HRESULT Exists(BSTR name, VARIANT_BOOL* exists) = 0;
  virtual HRESULT Save(VARIANT destination) = 0;
  virtual HRESULT Update() = 0;
};

// The registered interfaces, in the order of registration.
enum class ProgramInterface { kMessageManager, kMessageColl, kSysInfo };

// The type information of an interface. Registration happens once, on the
// first call, from one list in type_registry.cpp.
CTypeInfo& TypeInfoOf(ProgramInterface which);

// Each interface's member table and dispatcher, defined beside its class.
struct InterfaceTable {
  MemberRecord* members;
  UINT count;
  DispatchFn dispatcher;
};
InterfaceTable MessageManagerTable();
InterfaceTable MessageCollTable();
InterfaceTable SysInfoTable();

}  // namespace qorv
