// The member table of ISysInfo and its dispatcher.
#include "automation/dispatch_call.h"
#include "automation/member_table.h"
#include "objects/program_interfaces.h"

namespace qorv {
namespace {

// These values are the DISPIDs the dispatcher switches on; _NewEnum uses the standard
// DISPID_NEWENUM so that enumeration in scripts finds it.
enum : MEMBERID {
  kItem = 0,
  kCount = 1,
  kNewEnum = DISPID_NEWENUM,
  kKey = 2,
  kAdd = 3,
  kExists = 4,
  kSave = 5,
  kUpdate = 6,
};

MemberRecord* Members() {
  // These arrays are static, so the pointers the member records keep stay valid for the life of
  // the process.
  static ELEMDESC optionalSelector[] = {OptionalParam(VT_VARIANT)};
  static ELEMDESC selector[] = {Param(VT_VARIANT)};
  static ELEMDESC nameAndValue[] = {Param(VT_BSTR), Param(VT_BSTR)};
  static ELEMDESC name[] = {Param(VT_BSTR)};
  static MemberRecord members[] = {
      Member(u"Item", {kItem, INVOKE_PROPERTYGET, 7, VT_VARIANT, optionalSelector, 1, 1}),
      Member(u"Count", {kCount, INVOKE_PROPERTYGET, 8, VT_I4}),
      Member(u"_NewEnum", {kNewEnum, INVOKE_PROPERTYGET, 9, VT_UNKNOWN, nullptr, 0, 0, FUNCFLAG_FRESTRICTED}),
      Member(u"Key", {kKey, INVOKE_PROPERTYGET, 10, VT_VARIANT, selector, 1}),
      Member(u"Add", {kAdd, INVOKE_FUNC, 11, VT_EMPTY, nameAndValue, 2}),
      Member(u"Exists", {kExists, INVOKE_FUNC, 12, VT_BOOL, name, 1}),
      Member(u"Save", {kSave, INVOKE_FUNC, 13, VT_EMPTY, selector, 1}),
      Member(u"Update", {kUpdate, INVOKE_FUNC, 14, VT_EMPTY}),
  };
  return members;
}

// Must equal the number of records in members, because Find and SysInfoTable both rely on this
// count.
constexpr UINT kMemberCount = 8;

// A linear search by memid; a null result makes Dispatch answer DISP_E_MEMBERNOTFOUND.
const FUNCDESC* Find(DISPID id) {
  for (UINT i = 0; i < kMemberCount; ++i)
    if (Members()[i].desc.memid == id) return &Members()[i].desc;
  return nullptr;
}

HRESULT Dispatch(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* info = static_cast<ISysInfo*>(instance);
  const FUNCDESC* desc = Find(id);
  if (!desc) return DISP_E_MEMBERNOTFOUND;

  CDispatchCall call(flags, params, result);
  // Item and Key run whatever the flags; their named arguments go on to
  // the result's default member.
  const bool selects = id == kItem || id == kKey;
  // Passing false for Item and Key makes Prepare accept any invocation flags for them.
  HRESULT hr = call.Prepare(*desc, !selects);
  if (FAILED(hr)) return hr;
  VARIANT& out = call.Result();
  switch (id) {
    case kItem:
    case kKey:
      hr = call.Finish(id == kItem ? info->get_Item(call.Arg(0), &out) : info->get_Key(call.Arg(0), &out));
      // Only after a successful get are the named arguments forwarded to the returned value's
      // default member.
      return FAILED(hr) ? hr : call.ForwardToResult(Forwarding::kNamedArgs);
    // Count and Exists write straight into the result's lVal and boolVal fields.
    case kCount: return call.Finish(info->get_Count(&out.lVal));
    case kNewEnum: return call.Finish(info->get__NewEnum(&out.punkVal));
    case kAdd: return call.Finish(info->Add(call.Text(0), call.Text(1)));
    case kExists: return call.Finish(info->Exists(call.Text(0), &out.boolVal));
    case kSave: return call.Finish(info->Save(call.Arg(0)));
    case kUpdate: return call.Finish(info->Update());
  }
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace

InterfaceTable SysInfoTable() { return {Members(), kMemberCount, Dispatch}; }

}  // namespace qorv
