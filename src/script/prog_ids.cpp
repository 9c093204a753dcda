/*
 * Maps a ProgID to a factory function through a fixed table, searched in order without regard to
 * ASCII case. The two stream classes are made through CoGetClassObject from an in-process server.
 * The system-information and message-manager objects are built directly and then queried for
 * IDispatch.
 */
#include "script/prog_ids.h"

#include "automation/class_table.h"
#include "objects/languages/message_manager.h"
#include "platform/unicode.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv::script {
namespace {

HRESULT DispatchOf(IUnknown* object, ComPtr<IDispatch>& out) {
  return object->QueryInterface(IID_IDispatch, out.PutVoid());
}

// A class of the system's class registration, through its class factory.
HRESULT CreateRegistered(REFCLSID clsid, ComPtr<IDispatch>& out) {
  ComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid());
  // A failure to reach the class factory is returned unchanged, for example when the class is not
  // registered.
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IDispatch, out.PutVoid());
}

struct ProgIdEntry {
  std::u16string_view progId;
  HRESULT (*create)(ComPtr<IDispatch>& out);
};

const ProgIdEntry kProgIds[] = {
    {u"QORV.BaseStream", [](ComPtr<IDispatch>& out) { return CreateRegistered(CLSID_BaseStream, out); }},
    {u"QORV.FileStream", [](ComPtr<IDispatch>& out) { return CreateRegistered(CLSID_FileStream, out); }},
    {u"QORV.SysInfo", [](ComPtr<IDispatch>& out) { return DispatchOf(CSysInfo::Create()->Identity(), out); }},
    {u"QORV.MessageManager",
     [](ComPtr<IDispatch>& out) { return DispatchOf(CMessageManager::Create()->Identity(), out); }},
};

}  // namespace

HRESULT CreateObjectByProgId(std::u16string_view progId, ComPtr<IDispatch>& object) {
  // The output is cleared first, so an unknown ProgID leaves the caller holding null rather than
  // an earlier object.
  object = nullptr;
  for (const ProgIdEntry& entry : kProgIds)
    if (CompareNoCaseAscii(entry.progId, progId) == 0) return entry.create(object);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace qorv::script
