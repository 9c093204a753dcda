// The member table of IMessageColl and its dispatcher.
#include "automation/dispatch_call.h"
#include "automation/member_table.h"
#include "objects/program_interfaces.h"

namespace qorv {
namespace {

// The DISPIDs of the IMessageColl members; Dispatch matches an incoming id against the memid of
// each table record.
enum : MEMBERID {
  kGetMessage = 0,
  kFormatMessage = 1,
  kAddMessage = 2,
  kRemoveMessage = 3,
  kCount = 4,
  kLanguage = 5,
  kCodePage = 6,
  kNames = 7,
  kMessages = 8,
};

MemberRecord* Members() {
  // The parameter arrays are function-local statics, built once on first use and shared by every
  // record that points at them for the rest of the program.
  static ELEMDESC name[] = {Param(VT_BSTR)};
  static ELEMDESC nameAndText[] = {Param(VT_BSTR), Param(VT_BSTR)};
  // One required name, then eight optional texts that default to empty, matching the eight
  // arguments of FormatMessage.
  static ELEMDESC format[] = {
      Param(VT_BSTR),
      OptionalParam(VT_BSTR, DefaultEmptyText()), OptionalParam(VT_BSTR, DefaultEmptyText()),
      OptionalParam(VT_BSTR, DefaultEmptyText()), OptionalParam(VT_BSTR, DefaultEmptyText()),
      OptionalParam(VT_BSTR, DefaultEmptyText()), OptionalParam(VT_BSTR, DefaultEmptyText()),
      OptionalParam(VT_BSTR, DefaultEmptyText()), OptionalParam(VT_BSTR, DefaultEmptyText()),
  };
  // Each record's parameter array and count must agree, for example FormatMessage with format and
  // 9. The records are listed in id order, although Dispatch does not depend on that order.
  static MemberRecord members[] = {
      Member(u"GetMessage", {kGetMessage, INVOKE_FUNC, 7, VT_BSTR, name, 1}),
      Member(u"FormatMessage", {kFormatMessage, INVOKE_FUNC, 8, VT_BSTR, format, 9}),
      Member(u"AddMessage", {kAddMessage, INVOKE_FUNC, 9, VT_EMPTY, nameAndText, 2}),
      Member(u"RemoveMessage", {kRemoveMessage, INVOKE_FUNC, 10, VT_EMPTY, name, 1}),
      Member(u"Count", {kCount, INVOKE_PROPERTYGET, 11, VT_I4}),
      Member(u"Language", {kLanguage, INVOKE_PROPERTYGET, 12, VT_BSTR}),
      Member(u"CodePage", {kCodePage, INVOKE_PROPERTYGET, 13, VT_I4}),
      Member(u"Names", {kNames, INVOKE_PROPERTYGET, 14, VT_VARIANT}),
      Member(u"Messages", {kMessages, INVOKE_PROPERTYGET, 15, VT_VARIANT}),
  };
  return members;
}

// Must equal the number of records in members; both the search in Dispatch and MessageCollTable
// are bounded by it.
constexpr UINT kMemberCount = 9;

HRESULT Dispatch(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* coll = static_cast<IMessageColl*>(instance);
  const MemberRecord* member = nullptr;
  // A linear search over the nine records; an id with no record gives DISP_E_MEMBERNOTFOUND before
  // any argument is touched.
  for (UINT i = 0; i < kMemberCount && !member; ++i)
    if (Members()[i].desc.memid == id) member = &Members()[i];
  if (!member) return DISP_E_MEMBERNOTFOUND;

  CDispatchCall call(flags, params, result);
  // Names and Messages pass surplus arguments on to their result.
  const bool forwards = id == kNames || id == kMessages;
  HRESULT hr = call.Prepare(member->desc, true, forwards);
  if (FAILED(hr)) return hr;
  VARIANT& out = call.Result();
  switch (id) {
    // Each method writes straight into the prepared result variant. All members except Names and
    // Messages return right after Finish and never reach the forwarding step.
    case kGetMessage: return call.Finish(coll->GetMessage(call.Text(0), &out.bstrVal));
    case kFormatMessage:
      return call.Finish(coll->FormatMessage(call.Text(0), call.Text(1), call.Text(2), call.Text(3), call.Text(4),
                                             call.Text(5), call.Text(6), call.Text(7), call.Text(8), &out.bstrVal));
    case kAddMessage: return call.Finish(coll->AddMessage(call.Text(0), call.Text(1)));
    case kRemoveMessage: return call.Finish(coll->RemoveMessage(call.Text(0)));
    case kCount: return call.Finish(coll->get_Count(&out.lVal));
    case kLanguage: return call.Finish(coll->get_Language(&out.bstrVal));
    case kCodePage: return call.Finish(coll->get_CodePage(&out.lVal));
    // Names and Messages break out instead of returning, so their array result can still receive
    // the surplus arguments below.
    case kNames: hr = call.Finish(coll->get_Names(&out)); break;
    case kMessages: hr = call.Finish(coll->get_Messages(&out)); break;
  }
  // A failed get or Finish is returned as it is, without any forwarding.
  return FAILED(hr) ? hr : call.ForwardToResult(Forwarding::kAllArgs);
}

}  // namespace

// Binds the member table, its count and the dispatcher into the table the dispatch framework looks
// up.
InterfaceTable MessageCollTable() { return {Members(), kMemberCount, Dispatch}; }

}  // namespace qorv
