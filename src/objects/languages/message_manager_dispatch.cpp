// The member table of IMessageManager and its dispatcher.
#include "automation/dispatch_call.h"
#include "automation/member_table.h"
#include "objects/program_interfaces.h"

namespace qorv {
namespace {

// Each id is both the DISPID and the index into Members(), so the order here must match the order
// of the table entries.
enum : MEMBERID {
  kGetLanguage = 0,
  kAddLanguage = 1,
  kRemoveLanguage = 2,
  kCount = 3,
  kLanguages = 4,
  kLoad = 5,
  kSave = 6,
};

// The parameter arrays and the table are function-local statics, built once on first call. The
// third field runs from 7 to 13 in IMessageManager's declaration order, after the seven IUnknown
// and IDispatch slots.
MemberRecord* Members() {
  static ELEMDESC name[] = {Param(VT_BSTR)};
  // The code page may be omitted and then reads as 0, the same default as the C++ AddLanguage.
  static ELEMDESC nameAndCodePage[] = {Param(VT_BSTR), OptionalParam(VT_I4, DefaultInteger(0))};
  static ELEMDESC variant[] = {Param(VT_VARIANT)};
  static MemberRecord members[] = {
      Member(u"GetLanguage", {kGetLanguage, INVOKE_FUNC, 7, VT_DISPATCH, name, 1}),
      Member(u"AddLanguage", {kAddLanguage, INVOKE_FUNC, 8, VT_DISPATCH, nameAndCodePage, 2}),
      Member(u"RemoveLanguage", {kRemoveLanguage, INVOKE_FUNC, 9, VT_EMPTY, name, 1}),
      Member(u"Count", {kCount, INVOKE_PROPERTYGET, 10, VT_I4}),
      Member(u"Languages", {kLanguages, INVOKE_PROPERTYGET, 11, VT_VARIANT}),
      Member(u"Load", {kLoad, INVOKE_FUNC, 12, VT_EMPTY, variant, 1}),
      Member(u"Save", {kSave, INVOKE_FUNC, 13, VT_EMPTY, variant, 1}),
  };
  return members;
}

// Must equal the number of table entries; Dispatch's range check relies on it before indexing
// Members().
constexpr UINT kMemberCount = 7;

HRESULT Dispatch(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* manager = static_cast<IMessageManager*>(instance);
  if (id < 0 || UINT(id) >= kMemberCount) return DISP_E_MEMBERNOTFOUND;
  const MemberRecord& member = Members()[id];

  CDispatchCall call(flags, params, result);
  // Languages passes surplus arguments on to its result.
  HRESULT hr = call.Prepare(member.desc, true, id == kLanguages);
  if (FAILED(hr)) return hr;
  VARIANT& out = call.Result();
  switch (id) {
    // Each call writes into the union member that matches its declared result type: pdispVal for
    // VT_DISPATCH and lVal for VT_I4.
    case kGetLanguage: return call.Finish(manager->GetLanguage(call.Text(0), &out.pdispVal));
    case kAddLanguage: return call.Finish(manager->AddLanguage(call.Text(0), call.Arg(1).lVal, &out.pdispVal));
    case kRemoveLanguage: return call.Finish(manager->RemoveLanguage(call.Text(0)));
    case kCount: return call.Finish(manager->get_Count(&out.lVal));
    case kLanguages:
      hr = call.Finish(manager->get_Languages(&out));
      // Arguments are forwarded only when get_Languages succeeds; otherwise its error is returned
      // unchanged.
      return FAILED(hr) ? hr : call.ForwardToResult(Forwarding::kAllArgs);
    case kLoad: return call.Finish(manager->Load(call.Arg(0)));
    case kSave: return call.Finish(manager->Save(call.Arg(0)));
  }
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace

// program_interfaces.cpp passes this table, count and dispatcher to the registry.
InterfaceTable MessageManagerTable() { return {Members(), kMemberCount, Dispatch}; }

}  // namespace qorv
