// The dispatch framework as a script engine sees it, through a client that
// holds only IDispatch*: name lookup, type information, argument rules,
// errors in EXCEPINFO, default-member forwarding and the fallback to a base
// interface. Objects of this file stand in where no shipped object has the
// shape under test (a base interface, members that fail on request).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/auto_object.h"
#include "automation/dispatch_call.h"
#include "automation/member_table.h"
#include "automation/type_info.h"
#include "objects/languages/message_coll.h"
#include "objects/languages/message_manager.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "support/com_counting_object.h"
#include "support/dispatch_client.h"
#include "support/object_count_guard.h"
#include "support/quiet_system_source.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchOf;
using test::DispatchClient;
using test::Variant;

// --- A test object with a base interface.

constexpr IID kIidTestBase = {0x7E570000, 0x0001, 0x0000, {1, 2, 3, 4, 5, 6, 7, 8}};
// The two IIDs differ only in their second field, so OwnInterface can answer the base and the
// derived interface separately.
constexpr IID kIidTestDerived = {0x7E570000, 0x0002, 0x0000, {1, 2, 3, 4, 5, 6, 7, 8}};

// The derived dispatch table has no records with these ids; UnknownMembersRunOnTheBaseInterface
// expects calls to them to reach BaseDispatch through the base set in DerivedInfo.
struct ITestBase : IDispatch {
  virtual HRESULT get_BaseValue(LONG* value) = 0;
  virtual HRESULT Describe(BSTR* text) = 0;
};

struct ITestDerived : ITestBase {
  virtual HRESULT Raise(BSTR text, LONG replaceWith) = 0;
  virtual HRESULT Fail(LONG result) = 0;
  virtual HRESULT Echo(BSTR text, BSTR* out) = 0;
  virtual HRESULT Args(LONG a, LONG b, VARIANT c, BSTR* out) = 0;
  virtual HRESULT get_Text(BSTR* text) = 0;
  virtual HRESULT put_Text(BSTR text) = 0;
  virtual HRESULT TakesByRef(LONG* value) = 0;
  virtual HRESULT get_Child(VARIANT* child) = 0;
};

// Member ids the dispatch functions switch on. The base's ids 10 and 11 lie apart from the derived
// ones, and the derived Describe record uses 111, so the tests can tell which record a shared name
// resolved to.
enum : MEMBERID {
  kRaise = 1,
  kFail = 2,
  kEcho = 3,
  kArgs = 4,
  kText = 5,
  kTakesByRef = 6,
  kChild = 7,
  kBaseValue = 10,
  kDescribe = 11,
};

// Declared ahead because each dispatch function looks up its own table, while each table is built
// with its dispatch function passed in.
CTypeInfo& BaseInfo();
CTypeInfo& DerivedInfo();

// FindMember is called here without a kind filter, so any record with the id matches. The base has
// only two records, so any id that is found but is not kBaseValue is Describe.
HRESULT BaseDispatch(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* self = static_cast<ITestBase*>(instance);
  const FUNCDESC* desc = BaseInfo().FindMember(id);
  if (!desc) return DISP_E_MEMBERNOTFOUND;
  // Prepare checks the arguments against the record before the member runs, so a bad call never
  // reaches the object. Finish turns the member's HRESULT into the call's result, which the error
  // tests below pin down.
  CDispatchCall call(flags, params, result);
  const HRESULT hr = call.Prepare(*desc);
  if (FAILED(hr)) return hr;
  if (id == kBaseValue) return call.Finish(self->get_BaseValue(&call.Result().lVal));
  return call.Finish(self->Describe(&call.Result().bstrVal));
}

HRESULT DerivedDispatch(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  auto* self = static_cast<ITestDerived*>(instance);
  CDispatchCall call(flags, params, result);
  // A put is matched first, and by its put record, because Text has a get record and a put record
  // under the same id. PutValue is the named argument, as
  // PropertyPutTakesItsValueFromTheNamedArgument expects.
  if (id == kText && (flags & DISPATCH_PROPERTYPUT)) {
    const HRESULT hr = call.PreparePut(*DerivedInfo().FindMember(kText, INVOKE_PROPERTYPUT));
    return FAILED(hr) ? hr : call.Finish(self->put_Text(call.PutValue().bstrVal));
  }
  // Only function and property-get records are searched here. A put of any other member, such as
  // Echo, therefore finds nothing and returns DISP_E_MEMBERNOTFOUND.
  const FUNCDESC* desc = DerivedInfo().FindMember(id, INVOKE_FUNC | INVOKE_PROPERTYGET);
  if (!desc) return DISP_E_MEMBERNOTFOUND;
  // Child is the only member prepared with the last flag set. The forwarding test calls it with an
  // argument its record does not declare.
  HRESULT hr = call.Prepare(*desc, true, id == kChild);
  if (FAILED(hr)) return hr;
  VARIANT& out = call.Result();
  switch (id) {
    case kRaise: {
      // The text has no default: a missing one arrives as VT_ERROR.
      BSTR text = IsMissing(call.Arg(0)) ? nullptr : call.Arg(0).bstrVal;
      // A missing text becomes a null BSTR. The silent case in RaiseErrorFillsTheErrorRecord
      // expects no description for it, but a source.
      return call.Finish(self->Raise(text, call.Arg(1).lVal));
    }
    case kFail: return call.Finish(self->Fail(call.Arg(0).lVal));
    // Text(0) passes the first argument as text. The Echo test shows that true arrives as "True"
    // and an empty variant as "", while VT_NULL fails with a type mismatch before Echo runs.
    case kEcho: return call.Finish(self->Echo(call.Text(0), &out.bstrVal));
    case kArgs: return call.Finish(self->Args(call.Arg(0).lVal, call.Arg(1).lVal, call.Arg(2), &out.bstrVal));
    case kText: return call.Finish(self->get_Text(&out.bstrVal));
    // The record declares VT_BYREF | VT_I4. TextArgumentsAndDeclaredReferences expects E_NOTIMPL
    // for a plain value, so the member is not reached then.
    case kTakesByRef: return call.Finish(self->TakesByRef(call.Arg(0).plVal));
    case kChild:
      // Child's own failure returns first. Otherwise all arguments go to the returned object's
      // default member: Child("DONE") yields the message text, and a null child gives E_POINTER.
      hr = call.Finish(self->get_Child(&out));
      return FAILED(hr) ? hr : call.ForwardToResult(Forwarding::kAllArgs);
  }
  // Reached for id 111, the derived Describe record, which has no case in the switch.
  return DISP_E_MEMBERNOTFOUND;
}

// Built on the first call. The function-local statics keep the records, and the CTypeInfo that is
// never deleted, alive for the rest of the test run. The third field of each record counts vtable
// slots. The seven slots of IUnknown and IDispatch come first, so the base's two members take
// slots 7 and 8 and the derived ones continue from 9.
CTypeInfo& BaseInfo() {
  static MemberRecord members[] = {
      Member(u"BaseValue", {kBaseValue, INVOKE_PROPERTYGET, 7, VT_I4}),
      Member(u"Describe", {kDescribe, INVOKE_FUNC, 8, VT_BSTR}),
  };
  // The count 2 is passed apart from the array, so it must match the number of records above.
  static CTypeInfo* info = new CTypeInfo(kIidTestBase, u"ITestBase", members, 2, BaseDispatch);
  return *info;
}

// Must equal the number of records in DerivedInfo's table. TypeInformationContinuesInTheBase also
// uses it as the index where the base's two members start in the type information.
constexpr UINT kDerivedCount = 9;

CTypeInfo& DerivedInfo() {
  // Both of Raise's parameters are optional, so Raise can be called with no arguments. The text
  // has no default, and the number defaults to 0.
  static ELEMDESC raise[] = {OptionalParam(VT_BSTR), OptionalParam(VT_I4, DefaultInteger(0))};
  static ELEMDESC number[] = {Param(VT_I4)};
  static ELEMDESC text[] = {Param(VT_BSTR)};
  // Args takes a required integer, an integer defaulting to 10 and an optional variant with no
  // default. Called with 1 alone, it gives "1|10|missing".
  static ELEMDESC args[] = {Param(VT_I4), OptionalParam(VT_I4, DefaultInteger(10)), OptionalParam(VT_VARIANT)};
  static ELEMDESC byRef[] = {Param(VT_BYREF | VT_I4)};
  // Text appears twice under one id, once as get and once as put, and FindMember's kind argument
  // picks between them. After each parameter array come its length and, where given, how many of
  // its parameters are optional.
  static MemberRecord members[] = {
      Member(u"Raise", {kRaise, INVOKE_FUNC, 9, VT_EMPTY, raise, 2, 2}),
      Member(u"Fail", {kFail, INVOKE_FUNC, 10, VT_EMPTY, number, 1}),
      Member(u"Echo", {kEcho, INVOKE_FUNC, 11, VT_BSTR, text, 1}),
      Member(u"Args", {kArgs, INVOKE_FUNC, 12, VT_BSTR, args, 3, 2}),
      Member(u"Text", {kText, INVOKE_PROPERTYGET, 13, VT_BSTR}),
      Member(u"Text", {kText, INVOKE_PROPERTYPUT, 14, VT_EMPTY, text, 1}),
      Member(u"TakesByRef", {kTakesByRef, INVOKE_FUNC, 15, VT_EMPTY, byRef, 1}),
      Member(u"Child", {kChild, INVOKE_PROPERTYGET, 16, VT_VARIANT}),
      // A name the base has too: the derived record wins.
      Member(u"Describe", {kDescribe + 100, INVOKE_FUNC, 17, VT_BSTR}),
  };
  // Built inside a lambda so that SetBase runs once, before any caller gets the info. Names and
  // members the derived table lacks are then looked up in the base.
  static CTypeInfo* info = [] {
    auto* created = new CTypeInfo(kIidTestDerived, u"ITestDerived", members, kDerivedCount, DerivedDispatch);
    created->SetBase(&BaseInfo());
    return created;
  }();
  return *info;
}

// m_answersBase decides whether the object also answers the base IID.
// WithoutTheBaseInterfaceTheMemberIsNotFound shows that the base's members can't be reached
// without that answer.
class TestObject final : public CAutoObject, public ITestDerived {
 public:
  explicit TestObject(bool answersBase = true) : m_answersBase(answersBase) {}

  QORV_FORWARD_IUNKNOWN
  QORV_DUAL_DISPATCH(ITestDerived, DerivedInfo())

  HRESULT get_BaseValue(LONG* value) override {
    *value = 42;
    return S_OK;
  }
  HRESULT Describe(BSTR* text) override {
    *text = SysAllocString(u"base");
    return S_OK;
  }
  // RaiseError records the text in the error record. A nonzero replaceWith returns that code
  // instead, which lets the tests check a raised error that is then replaced by E_FAIL or by a
  // Win32 code.
  HRESULT Raise(BSTR text, LONG replaceWith) override {
    const HRESULT hr = RaiseError(text);
    return replaceWith ? HRESULT(replaceWith) : hr;
  }
  // Returns the given number as the HRESULT, so a test can push any failure through the dispatch
  // framework.
  HRESULT Fail(LONG result) override { return HRESULT(result); }
  HRESULT Echo(BSTR text, BSTR* out) override {
    // The tests read echoCalls to show that calls failing conversion never reach Echo, and that a
    // call without a result still does.
    ++echoCalls;
    *out = SysAllocString(BstrView(text));
    return S_OK;
  }
  HRESULT Args(LONG a, LONG b, VARIANT c, BSTR* out) override {
    // Reports a VT_ERROR c as "missing" and anything else by its type number: 3 for VT_I4, or 8
    // for a string that was dereferenced.
    const std::string missing = c.vt == VT_ERROR ? "missing" : "vt" + std::to_string(c.vt);
    *out = SysAllocString(Utf8ToUtf16(std::to_string(a) + "|" + std::to_string(b) + "|" + missing));
    return S_OK;
  }
  HRESULT get_Text(BSTR* text) override {
    *text = SysAllocString(m_text);
    return S_OK;
  }
  HRESULT put_Text(BSTR text) override {
    m_text = BstrView(text);
    return S_OK;
  }
  HRESULT TakesByRef(LONG*) override { return S_OK; }
  // The variant gets its own reference for the caller to release. With no child it holds a null
  // dispatch pointer, and the forwarding test expects that to fail with E_POINTER.
  HRESULT get_Child(VARIANT* child) override {
    child->vt = VT_DISPATCH;
    child->pdispVal = m_child.Get();
    if (m_child) m_child->AddRef();
    return S_OK;
  }

  int echoCalls = 0;
  ComPtr<IDispatch> m_child;

 protected:
  ~TestObject() override = default;
  // IID_IDispatch and the derived IID both give the derived pointer. The base IID does so only
  // while m_answersBase is set, and any other IID gives null.
  void* OwnInterface(REFIID iid) override {
    if (iid == IID_IDispatch || iid == kIidTestDerived) return static_cast<ITestDerived*>(this);
    if (iid == kIidTestBase && m_answersBase) return static_cast<ITestBase*>(this);
    return nullptr;
  }

 private:
  bool m_answersBase;
  std::u16string m_text;
};

// --- The three shipped interfaces.

struct Shipped {
  const char* name;
  const IID* iid;
  std::u16string interfaceName;
  // The names use mixed spellings to test that lookup ignores case. They are listed in table
  // order, so entry i matches FUNCDESC i.
  std::vector<std::pair<std::u16string, DISPID>> names;  // as a script may write them
};

const Shipped kShipped[] = {
    {"SysInfo", &IID_ISysInfo, u"ISysInfo",
     {{u"item", 0}, {u"COUNT", 1}, {u"_newenum", -4}, {u"kEY", 2}, {u"Add", 3}, {u"EXISTS", 4}, {u"save", 5},
      {u"UpDate", 6}}},
    {"MessageColl", &IID_IMessageColl, u"IMessageColl",
     {{u"getmessage", 0}, {u"FORMATMESSAGE", 1}, {u"addMessage", 2}, {u"removemessage", 3}, {u"count", 4},
      {u"LANGUAGE", 5}, {u"codepage", 6}, {u"names", 7}, {u"Messages", 8}}},
    {"MessageManager", &IID_IMessageManager, u"IMessageManager",
     {{u"GETLANGUAGE", 0}, {u"addlanguage", 1}, {u"RemoveLanguage", 2}, {u"count", 3}, {u"languages", 4},
      {u"LOAD", 5}, {u"save", 6}}},
};

// Compares the IID addresses, not their values, so only the pointers from kShipped select an
// object; any other falls through to MessageManager.
ComPtr<IDispatch> MakeShipped(const Shipped& which) {
  if (which.iid == &IID_ISysInfo) return DispatchOf(CSysInfo::Create(test::QuietMachine())->Identity());
  if (which.iid == &IID_IMessageColl) return DispatchOf(CMessageColl::Create(u"English", 1252)->Identity());
  return DispatchOf(CMessageManager::Create()->Identity());
}

class ShippedInterface : public test::CountedTest, public ::testing::WithParamInterface<Shipped> {};

TEST_P(ShippedInterface, FindsEveryMemberInAnyCase) {
  DispatchClient client(MakeShipped(GetParam()).Get());
  for (const auto& [name, id] : GetParam().names) {
    const auto [hr, found] = client.IdOf(name);
    EXPECT_EQ(hr, S_OK) << Utf16ToUtf8(name);
    EXPECT_EQ(found, id) << Utf16ToUtf8(name);
  }
  // An empty name, near misses and a name that only the test base interface has must all be
  // unknown on the shipped objects.
  for (const std::u16string unknown : {u"", u"Counts", u"Item2", u"GetMessag", u"BaseValue"})
    EXPECT_EQ(client.IdOf(unknown).first, DISP_E_UNKNOWNNAME) << Utf16ToUtf8(unknown);
}

TEST_P(ShippedInterface, SecondNameIsResolvedAfterAnUnknownFirst) {
  DispatchClient client(MakeShipped(GetParam()).Get());
  const auto& [secondName, secondId] = GetParam().names[1];
  // The second name still resolves after an unknown first one, but the call as a whole reports
  // DISP_E_UNKNOWNNAME.
  const auto [hr, ids] = client.IdsOf({u"NoSuchMember", secondName});
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], secondId);
}

TEST_P(ShippedInterface, TypeInformationDescribesTheInterface) {
  ComPtr<IDispatch> object = MakeShipped(GetParam());
  UINT count = 0;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(object->GetTypeInfoCount(nullptr), E_POINTER);
  ComPtr<ITypeInfo> info;
  // Only index 0 exists. Asking for index 1 gives E_NOTIMPL and leaves the output null.
  EXPECT_EQ(object->GetTypeInfo(1, 0, info.Put()), E_NOTIMPL);
  EXPECT_FALSE(info);
  EXPECT_EQ(object->GetTypeInfo(0, 0, nullptr), E_POINTER);
  ASSERT_EQ(object->GetTypeInfo(0, 0, info.Put()), S_OK);

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, *GetParam().iid);
  EXPECT_EQ(attr->cFuncs, 256);
  EXPECT_EQ(attr->wTypeFlags, 0x1040);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->memidConstructor, -1);
  EXPECT_EQ(attr->memidDestructor, -1);
  // 28 bytes are the seven 4-byte slots of IUnknown and IDispatch.
  EXPECT_EQ(attr->cbSizeVft, 28);
  EXPECT_EQ(attr->cImplTypes, 1);
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_EQ(attr->cbSizeInstance, 4u);
  EXPECT_EQ(attr->cbAlignment, 4);
  info->ReleaseTypeAttr(attr);

  // Names and member ids agree both ways; every member's slot is counted
  // after the seven of IUnknown and IDispatch, in table order.
  const auto& names = GetParam().names;
  for (UINT i = 0; i < names.size(); ++i) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
    EXPECT_EQ(desc->memid, names[i].second);
    // Offsets step by 4 per member: member 0 is at 28, member 3 at 40.
    EXPECT_EQ(desc->oVft, SHORT(28 + 4 * i));
    EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
    EXPECT_EQ(desc->callconv, CC_STDCALL);
    BSTR name = nullptr;
    UINT got = 0;
    ASSERT_EQ(info->GetNames(desc->memid, &name, 1, &got), S_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(CompareNoCaseAscii(BstrView(name), names[i].first), 0) << Utf16ToUtf8(names[i].first);
    SysFreeString(name);
  }
  FUNCDESC* past = nullptr;
  // One index past the last member finds nothing.
  EXPECT_EQ(info->GetFuncDesc(UINT(names.size()), &past), DISP_E_MEMBERNOTFOUND);

  BSTR name = nullptr;
  // Any member id, here 12345, yields the interface's own name as its documentation.
  EXPECT_EQ(info->GetDocumentation(12345, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(BstrView(name), GetParam().interfaceName);
  SysFreeString(name);
}

TEST_P(ShippedInterface, UnknownMemberIdsAndWrongFlagsFindNoMember) {
  DispatchClient client(MakeShipped(GetParam()).Get());
  EXPECT_EQ(client.Invoke(99, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(client.Invoke(-5, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
  // Every interface has a Count property and at least one more method; a
  // property put of them finds no member.
  const DISPID count = client.IdOf(u"Count").second;
  // Count has only a get record, so puts and putrefs fail whether Count is called by id or by
  // name.
  EXPECT_EQ(client.Invoke(count, DISPATCH_PROPERTYPUT, {}, {{DISPID_PROPERTYPUT, Variant(3)}}).hr,
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(client.Put(u"Count", Variant(3)).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(client.Invoke(count, DISPATCH_PROPERTYPUTREF, {}, {{DISPID_PROPERTYPUT, Variant(3)}}).hr,
            DISP_E_MEMBERNOTFOUND);
  // No flags at all.
  EXPECT_EQ(client.Invoke(count, 0).hr, DISP_E_MEMBERNOTFOUND);
  // Count takes no arguments, so one argument is a count error rather than an unknown member.
  EXPECT_EQ(client.Call(u"Count", {Variant(1)}).hr, DISP_E_BADPARAMCOUNT);
}

// Each instance is named after the struct's name field, such as "SysInfo".
INSTANTIATE_TEST_SUITE_P(Dispatch, ShippedInterface, ::testing::ValuesIn(kShipped),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypeInfoObject, AnswersOnlyItselfAndImplementsNoMore) {
  test::ObjectCountGuard guard;
  ComPtr<IDispatch> object = DispatchOf(CSysInfo::Create(test::QuietMachine())->Identity());
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(object->GetTypeInfo(0, 0, info.Put()), S_OK);
  void* out = nullptr;
  EXPECT_EQ(info->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(info.Get()));
  // Releases the reference that QueryInterface added, so the guard sees the counts balance.
  info->Release();
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &out), E_NOTIMPL);
  EXPECT_EQ(out, nullptr);

  FUNCDESC* desc = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &desc), S_OK);
  // Index 2 is _NewEnum (DISPID -4), marked restricted. ISysInfo has eight members, so index 8 is
  // past the end.
  EXPECT_EQ(desc->cParamsOpt, 1);  // the optional selector of Item
  ASSERT_EQ(info->GetFuncDesc(2, &desc), S_OK);
  EXPECT_EQ(desc->memid, DISPID_NEWENUM);
  EXPECT_EQ(desc->wFuncFlags, FUNCFLAG_FRESTRICTED);
  EXPECT_EQ(info->GetFuncDesc(8, &desc), DISP_E_MEMBERNOTFOUND);

  BSTR names[1] = {nullptr};
  UINT count = 0;
  // A null name array, a zero capacity and an unknown member id each fail, each with its own code.
  EXPECT_EQ(info->GetNames(1, nullptr, 1, &count), E_POINTER);
  EXPECT_EQ(info->GetNames(1, names, 0, &count), E_INVALIDARG);
  EXPECT_EQ(info->GetNames(77, names, 1, &count), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(info->GetTypeComp(nullptr), E_NOTIMPL);
  EXPECT_EQ(info->GetVarDesc(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(info->GetRefTypeOfImplType(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(info->CreateInstance(nullptr, IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(info->GetContainingTypeLib(nullptr, nullptr), E_NOTIMPL);
}

TEST(TypeInfoObject, FormatMessageDeclaresEightOptionalTextsWithDefaults) {
  test::ObjectCountGuard guard;
  ComPtr<IDispatch> object = DispatchOf(CMessageColl::Create()->Identity());
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(object->GetTypeInfo(0, 0, info.Put()), S_OK);
  FUNCDESC* desc = nullptr;
  // FormatMessage is member 1: a required first parameter followed by eight optional texts, each
  // defaulting to an empty string.
  ASSERT_EQ(info->GetFuncDesc(1, &desc), S_OK);
  ASSERT_EQ(desc->cParams, 9);
  EXPECT_EQ(desc->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  for (int i = 1; i < 9; ++i) {
    const PARAMDESC& param = desc->lprgelemdescParam[i].paramdesc;
    EXPECT_EQ(param.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    ASSERT_TRUE(param.pparamdescex);
    EXPECT_EQ(param.pparamdescex->varDefaultValue.vt, VT_BSTR);
    EXPECT_EQ(BstrView(param.pparamdescex->varDefaultValue.bstrVal), u"");
  }
}

// --- Argument rules, on ISysInfo's Add and on the test object.

class SysInfoAdd : public test::CountedTest {
 protected:
  ComPtr<IDispatch> m_object = DispatchOf(CSysInfo::Create(test::QuietMachine())->Identity());
  DispatchClient m_client{m_object.Get()};
  // Reads the entry count, so each test can check that a failing Add stored nothing.
  LONG Count() { return m_client.Call(u"Count").value.Int(); }
};

TEST_F(SysInfoAdd, ChecksTheArgumentCount) {
  const LONG before = Count();
  // A missing or VT_ERROR name or value is "not optional", three arguments is too many, and
  // nothing is added in any of these cases.
  EXPECT_EQ(m_client.Call(u"Add", {u"OnlyName"}).hr, DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(m_client.Call(u"Add").hr, DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(m_client.Call(u"Add", {u"a", u"b", u"c"}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(m_client.Call(u"Add", {Variant::Missing(), u"v"}).hr, DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(Count(), before);
}

TEST_F(SysInfoAdd, ConvertsArgumentsToText) {
  struct Case {
    const char* what;
    Variant name;
    std::u16string stored;
  };
  Variant deep(u"ViaTwoReferences");
  // middle refers to deep and the case refers to middle, so the argument sits two references deep.
  Variant middle = Variant::RefTo(deep.get());
  const Case cases[] = {
      {"boolean true", Variant(true), u"True"},
      {"boolean false", Variant(false), u"False"},
      {"32-bit integer", Variant(-17), u"-17"},
      {"16-bit integer", Variant(short(7)), u"7"},
      {"double", Variant(2.5), u"2.5"},
      {"reference chain", Variant::RefTo(middle.get()), u"ViaTwoReferences"},
      {"null string", Variant::NullText(), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LONG before = Count();
    ASSERT_EQ(m_client.Call(u"Add", {c.name, u"value"}).hr, S_OK);
    ASSERT_EQ(Count(), before + 1);
    // The new entry sits at index before + 1, and reading it back by that text must find the
    // value.
    EXPECT_EQ(m_client.Call(u"Key", {Variant(int(before + 1))}).value.Text(), c.stored);
    EXPECT_EQ(m_client.Call(u"Item", {Variant(c.stored)}).value.Text(), u"value");
  }
  // An existing name fails with the member's own result, not an exception.
  CallResult again = m_client.Call(u"Add", {u"TRUE", u"other"});
  // Names are compared without case, so "TRUE" matches the stored "True".
  EXPECT_EQ(again.hr, CTL_E_KEYALREADYEXISTS);
  EXPECT_EQ(again.error.info().bstrDescription, nullptr);
}

TEST_F(SysInfoAdd, ArgumentsThatCannotBeTextFailTheCall) {
  const LONG before = Count();
  ComPtr<TestObject> noDefault = MakeObject<TestObject>();
  test::CountingObject withDefault;
  withDefault.value.vt = VT_BSTR;
  withDefault.value.bstrVal = SysAllocString(u"FromDefault");
  const Variant failing[] = {Variant::Array({Variant(1)}), Variant(static_cast<IDispatch*>(noDefault.Get()))};
  for (const Variant& argument : failing) {
    VARIANT converted;
    VariantInit(&converted);
    // The expected code comes from the same conversion to BSTR with VARIANT_ALPHABOOL, so Add must
    // fail with that exact code whether the argument is the name or the value.
    const HRESULT expected = VariantChangeType(&converted, &argument.get(), VARIANT_ALPHABOOL, VT_BSTR);
    ASSERT_TRUE(FAILED(expected));
    EXPECT_EQ(m_client.Call(u"Add", {argument, u"value"}).hr, expected);
    EXPECT_EQ(m_client.Call(u"Add", {u"name", argument}).hr, expected);
  }
  // An empty array is checked on its own, with a fixed DISP_E_TYPEMISMATCH.
  EXPECT_EQ(m_client.Call(u"Add", {Variant::Array({}), u"v"}).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Count(), before);

  // An object with a default value is passed as that value.
  EXPECT_EQ(m_client.Call(u"Add", {Variant(static_cast<IDispatch*>(&withDefault)), u"v"}).hr, S_OK);
  EXPECT_EQ(m_client.Call(u"Exists", {u"fromdefault"}).value.get().boolVal, VARIANT_TRUE);
  // The default value is asked for exactly once, and the object is back to one reference, so the
  // call released everything it took.
  EXPECT_EQ(withDefault.defaultValueCalls, 1);
  EXPECT_EQ(withDefault.references, 1u);
}

class TestObjectCalls : public test::CountedTest {
 protected:
  ComPtr<TestObject> m_object = MakeObject<TestObject>();
  DispatchClient m_client{static_cast<ITestDerived*>(m_object.Get())};
};

TEST_F(TestObjectCalls, PositionalArgumentsOptionalDefaultsAndReferences) {
  Variant five(5);
  Variant toFive = Variant::RefTo(five.get());
  Variant missing = Variant::Missing();
  Variant text(u"s");
  struct Case {
    const char* what;
    std::vector<Variant> args;
    HRESULT hr;
    std::u16string result;
  };
  // A missing second argument takes its default of 10 while the third still arrives as VT_I4. Text
  // "7" and double 2.0 convert to integers. A reference to a missing value still counts as
  // missing. A referenced string reaches the variant parameter dereferenced, as VT_BSTR.
  const Case cases[] = {
      {"first only", {Variant(1)}, S_OK, u"1|10|missing"},
      {"two", {Variant(1), Variant(2)}, S_OK, u"1|2|missing"},
      {"missing second takes its default", {Variant(1), Variant::Missing(), Variant(3)}, S_OK, u"1|10|vt3"},
      {"converted", {Variant(u"7"), Variant(2.0)}, S_OK, u"7|2|missing"},
      {"reference chain", {Variant::RefTo(toFive.get())}, S_OK, u"5|10|missing"},
      {"reference to a missing value", {Variant(1), Variant::RefTo(missing.get())}, S_OK, u"1|10|missing"},
      {"variant parameter dereferenced", {Variant(1), Variant(2), Variant::RefTo(text.get())}, S_OK, u"1|2|vt8"},
      {"not a number", {Variant(u"x")}, DISP_E_TYPEMISMATCH, u""},
      {"too many", {Variant(1), Variant(2), Variant(3), Variant(4)}, DISP_E_BADPARAMCOUNT, u""},
      {"none", {}, DISP_E_PARAMNOTOPTIONAL, u""},
      {"required one missing", {Variant::Missing()}, DISP_E_PARAMNOTOPTIONAL, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult got = m_client.Call(u"args", c.args);
    EXPECT_EQ(got.hr, c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(got.value.Text(), c.result);
    } else {
      // A failed call leaves the result empty.
      EXPECT_EQ(got.value.vt(), VT_EMPTY);
    }
  }
}

TEST_F(TestObjectCalls, TextArgumentsAndDeclaredReferences) {
  EXPECT_EQ(m_client.Call(u"Echo", {Variant::NullText()}).value.Text(), u"");
  EXPECT_EQ(m_client.Call(u"Echo", {Variant(true)}).value.Text(), u"True");
  EXPECT_EQ(m_client.Call(u"Echo", {Variant()}).value.Text(), u"");
  EXPECT_EQ(m_object->echoCalls, 3);
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  // VT_NULL does not convert to text, so Echo is not called and the count stays at 3.
  EXPECT_EQ(m_client.Call(u"Echo", {Variant::Adopt(null)}).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(m_object->echoCalls, 3);
  // A parameter declared by reference cannot be converted into.
  EXPECT_EQ(m_client.Call(u"TakesByRef", {Variant(1)}).hr, E_NOTIMPL);
  // A client that wants no result still gets the call made.
  EXPECT_EQ(m_client.Invoke(kEcho, DISPATCH_METHOD, {u"x"}, {}, false).hr, S_OK);
  EXPECT_EQ(m_object->echoCalls, 4);
}

TEST_F(TestObjectCalls, PropertyPutTakesItsValueFromTheNamedArgument) {
  EXPECT_EQ(m_client.Put(u"Text", Variant(12)).hr, S_OK);
  EXPECT_EQ(m_client.Call(u"Text").value.Text(), u"12");
  // An extra positional argument, a value passed only positionally and no value at all each fail,
  // and the stored "12" stays as it was.
  EXPECT_EQ(m_client.Put(u"Text", Variant(u"b"), {Variant(1)}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(m_client.Invoke(kText, DISPATCH_PROPERTYPUT, {Variant(u"c")}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(m_client.Invoke(kText, DISPATCH_PROPERTYPUT).hr, DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(m_client.Call(u"Text").value.Text(), u"12");
  // A method called as a property put finds no member, here or in the base.
  EXPECT_EQ(m_client.Put(u"Echo", Variant(u"v")).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(m_object->echoCalls, 0);
}

// --- Errors in EXCEPINFO.

TEST_F(TestObjectCalls, RaiseErrorFillsTheErrorRecord) {
  CallResult raised = m_client.Call(u"Raise", {u"Duplicate object."});
  EXPECT_EQ(raised.hr, DISP_E_EXCEPTION);
  // The raised error comes back as DISP_E_EXCEPTION. The description is the raised text, the
  // source is the interface's name and there is no help file.
  EXPECT_EQ(raised.error.info().wCode, 0x4005);
  EXPECT_EQ(raised.error.Description(), u"Duplicate object.");
  EXPECT_EQ(raised.error.Source(), u"ITestDerived");
  EXPECT_EQ(raised.error.info().bstrHelpFile, nullptr);

  CallResult silent = m_client.Call(u"Raise");
  EXPECT_EQ(silent.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(silent.error.info().wCode, 0x4005);
  EXPECT_EQ(silent.error.info().bstrDescription, nullptr);
  EXPECT_EQ(silent.error.Source(), u"ITestDerived");

  // A member that raises and then fails otherwise leaves no strings behind.
  CallResult replaced = m_client.Call(u"Raise", {u"gone", Variant(int(E_FAIL))});
  EXPECT_EQ(replaced.hr, E_FAIL);
  EXPECT_EQ(replaced.error.info().bstrDescription, nullptr);
  EXPECT_EQ(replaced.error.info().bstrSource, nullptr);
}

TEST_F(TestObjectCalls, Win32FailuresBecomeExceptionsWithTheSystemText) {
  const uint32_t codes[] = {kErrorFileNotFound, kErrorAccessDenied, kErrorInvalidParameter, kErrorDiskFull,
                            kErrorNotEnoughMemory};
  for (uint32_t code : codes) {
    SCOPED_TRACE(code);
    const HRESULT failure = HRESULT_FROM_WIN32(code);
    CallResult got = m_client.Call(u"Fail", {Variant(int(failure))});
    // A HRESULT_FROM_WIN32 code turns into an exception whose scode keeps the original failure and
    // whose description is the system text for that code.
    EXPECT_EQ(got.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(got.error.info().scode, failure);
    EXPECT_EQ(got.error.Description(), Utf8ToUtf16(Win32ErrorText(code)));
    EXPECT_FALSE(got.error.Description().empty());
    EXPECT_EQ(got.error.Source(), u"ITestDerived");
  }
  // Also after a raised error was replaced by a Win32 failure.
  CallResult replaced = m_client.Call(u"Raise", {u"gone", Variant(int(E_ACCESSDENIED))});
  EXPECT_EQ(replaced.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(replaced.error.Description(), Utf8ToUtf16(Win32ErrorText(kErrorAccessDenied)));
  EXPECT_EQ(replaced.error.Source(), u"ITestDerived");
  // Failures of other facilities pass unchanged.
  for (HRESULT other : {E_FAIL, CTL_E_KEYALREADYEXISTS, DISP_E_BADINDEX}) {
    CallResult got = m_client.Call(u"Fail", {Variant(int(other))});
    EXPECT_EQ(got.hr, other);
    EXPECT_EQ(got.error.info().bstrDescription, nullptr);
    EXPECT_EQ(got.error.info().scode, 0);
  }
}

TEST_F(TestObjectCalls, WithoutAnErrorRecordCallsStillWork) {
  auto call = [&](DISPID id, std::vector<Variant> args) {
    // The last argument false makes the call without an error record: Raise still reports
    // DISP_E_EXCEPTION, and a Win32 failure comes back as a plain HRESULT.
    return m_client.Invoke(id, DISPATCH_METHOD, args, {}, true, false);
  };
  EXPECT_EQ(call(kRaise, {Variant(u"text")}).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(call(kFail, {Variant(int(E_ACCESSDENIED))}).hr, E_ACCESSDENIED);
  EXPECT_EQ(call(kEcho, {Variant(u"still")}).value.Text(), u"still");
  // The thread has no error record afterwards: a later call with one gets
  // only its own error.
  CallResult later = m_client.Call(u"Raise", {u"later"});
  EXPECT_EQ(later.error.Description(), u"later");
}

// The error record is zeroed on entry, even when the call then succeeds, so stale fields such as
// wCode 77 don't survive.
TEST_F(TestObjectCalls, ErrorRecordIsZeroedBeforeTheCall) {
  test::ErrorInfo stale;
  stale.get()->wCode = 77;
  stale.get()->scode = E_FAIL;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(m_object->Invoke(kText, GUID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, stale.get(), nullptr),
            S_OK);
  EXPECT_EQ(stale.info().wCode, 0);
  EXPECT_EQ(stale.info().scode, 0);
  VariantClear(&result);
}

// --- Default-member forwarding.

TEST_F(TestObjectCalls, SurplusArgumentsGoToTheResultsDefaultMember) {
  ComPtr<CMessageColl> messages = CMessageColl::Create(u"English", 1252);
  messages->AddMessage(u"done", u"Finished");
  // Child returns this collection, so any arguments given to Child go on to its default member.
  m_object->m_child = DispatchOf(messages->Identity());

  CallResult child = m_client.Call(u"Child");
  ASSERT_EQ(child.hr, S_OK);
  EXPECT_EQ(child.value.vt(), VT_DISPATCH);
  EXPECT_EQ(m_client.Call(u"Child", {u"DONE"}).value.Text(), u"Finished");
  // A second argument is one more than the collection's default member takes, so the call fails
  // with a count error.
  EXPECT_EQ(m_client.Call(u"Child", {u"done", u"surplus"}).hr, DISP_E_BADPARAMCOUNT);

  m_object->m_child = nullptr;
  CallResult none = m_client.Call(u"Child", {u"done"});
  EXPECT_EQ(none.hr, E_POINTER);
  EXPECT_EQ(none.value.vt(), VT_EMPTY);
}

TEST(DefaultMember, CollectionsCalledWithANameReachTheirDefaultMember) {
  test::ObjectCountGuard guard;
  ComPtr<CMessageManager> manager = CMessageManager::Create();
  ComPtr<CMessageColl> english = manager->AddLanguage(u"English", 1252);
  english->AddMessage(u"Starting", u"Build started");
  DispatchClient languages(DispatchOf(manager->Identity()).Get());
  DispatchClient messages(DispatchOf(english->Identity()).Get());

  // CallDefault with a language name, in any case, returns that language's collection. Calling
  // that collection's default member with a message name returns the text.
  CallResult found = languages.CallDefault({u"ENGLISH"});
  ASSERT_EQ(found.hr, S_OK);
  ASSERT_EQ(found.value.vt(), VT_DISPATCH);
  EXPECT_EQ(DispatchClient(found.value.get().pdispVal).CallDefault({u"starting"}).value.Text(), u"Build started");
  EXPECT_EQ(messages.CallDefault({u"STARTING"}).value.Text(), u"Build started");

  // Arrays have no default member: arguments for them fail the call.
  struct Case {
    const DispatchClient* client;
    const char16_t* member;
    std::vector<Variant> args;
  };
  // Each of these members returns an array, and an array has no default member, so any argument
  // fails with a count error and an empty result.
  const Case cases[] = {
      {&languages, u"Languages", {Variant(0)}},
      {&languages, u"Languages", {Variant(u"English")}},
      {&messages, u"Names", {Variant(0)}},
      {&messages, u"Messages", {Variant(0), Variant(1)}},
  };
  for (const Case& c : cases) {
    CallResult got = c.client->Call(c.member, c.args);
    EXPECT_EQ(got.hr, DISP_E_BADPARAMCOUNT) << Utf16ToUtf8(c.member);
    EXPECT_EQ(got.value.vt(), VT_EMPTY);
  }
}

TEST(DefaultMember, SysInfoItemAndKeyPassNamedArgumentsOn) {
  test::ObjectCountGuard guard;
  DispatchClient info(DispatchOf(CSysInfo::Create(test::QuietMachine())->Identity()).Get());
  ASSERT_EQ(info.Call(u"Add", {u"Colour", u"blue"}).hr, S_OK);
  // Assigning to an entry: the text result has no default member.
  EXPECT_EQ(info.Put(u"Item", Variant(u"red"), {u"Colour"}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(info.Put(u"Item", Variant(u"red")).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(info.Invoke(0, DISPATCH_PROPERTYPUT, {u"Colour"}, {{DISPID_PROPERTYPUT, Variant(u"red")}}).hr,
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(info.Put(u"Key", Variant(u"x"), {u"Colour"}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(info.Call(u"Item", {u"Colour"}).value.Text(), u"blue");
  // Item and Key run whatever the flags.
  EXPECT_EQ(info.Invoke(0, 0, {u"colour"}).value.Text(), u"blue");
  EXPECT_EQ(info.Invoke(2, DISPATCH_PROPERTYPUT, {u"COLOUR"}).value.Text(), u"Colour");
}

// --- The base interface.

TEST_F(TestObjectCalls, UnknownMembersRunOnTheBaseInterface) {
  // Names missing from the derived table resolve in the base, and calls to the base's ids run
  // there.
  EXPECT_EQ(m_client.IdOf(u"basevalue"), (std::pair<HRESULT, DISPID>(S_OK, kBaseValue)));
  CallResult base = m_client.Call(u"BaseValue");
  EXPECT_EQ(base.hr, S_OK);
  EXPECT_EQ(base.value.Int(), 42);
  EXPECT_EQ(m_client.Invoke(kDescribe, DISPATCH_METHOD).value.Text(), u"base");
  // The derived record of a shared name comes first.
  EXPECT_EQ(m_client.IdOf(u"DESCRIBE").second, kDescribe + 100);
  // Argument errors of the base come from the base.
  EXPECT_EQ(m_client.Call(u"BaseValue", {Variant(1)}).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(m_client.Invoke(12345, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
}

TEST(BaseInterface, WithoutTheBaseInterfaceTheMemberIsNotFound) {
  test::ObjectCountGuard guard;
  ComPtr<TestObject> object = MakeObject<TestObject>(false);
  DispatchClient client(static_cast<ITestDerived*>(object.Get()));
  // Without the base IID, BaseValue is unreachable while the derived members still work.
  EXPECT_EQ(client.Call(u"BaseValue").hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(client.Call(u"Echo", {u"own"}).value.Text(), u"own");
}

TEST_F(TestObjectCalls, NamesFallBackToTheBase) {
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  };
  // Each name resolves on its own, whether from the derived table or the base. An unknown name
  // gets DISPID_UNKNOWN and fails the whole call.
  const Case cases[] = {
      {{u"BaseValue", u"Echo"}, S_OK, {kBaseValue, kEcho}},
      {{u"Echo", u"describe", u"basevalue"}, S_OK, {kEcho, kDescribe + 100, kBaseValue}},
      {{u"Nowhere", u"Echo"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, kEcho}},
      {{u"Nowhere", u"BaseValue"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, kBaseValue}},
      {{u"BaseValue", u"Nowhere"}, DISP_E_UNKNOWNNAME, {kBaseValue, DISPID_UNKNOWN}},
      {{u"Nowhere", u"BaseValue", u"Echo"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, kBaseValue, kEcho}},
  };
  for (const Case& c : cases) {
    const auto [hr, ids] = m_client.IdsOf(c.names);
    SCOPED_TRACE(Utf16ToUtf8(c.names[0]) + ", " + Utf16ToUtf8(c.names[1]));
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(TestObjectCalls, TypeInformationContinuesInTheBase) {
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(m_object->GetTypeInfo(0, 0, info.Put()), S_OK);
  FUNCDESC* desc = nullptr;
  // The base's records follow the derived table's nine: index 9 is BaseValue, 10 is Describe, and
  // 11 is past the end.
  ASSERT_EQ(info->GetFuncDesc(kDerivedCount, &desc), S_OK);
  EXPECT_EQ(desc->memid, kBaseValue);
  ASSERT_EQ(info->GetFuncDesc(kDerivedCount + 1, &desc), S_OK);
  EXPECT_EQ(desc->memid, kDescribe);
  EXPECT_EQ(info->GetFuncDesc(kDerivedCount + 2, &desc), DISP_E_MEMBERNOTFOUND);
  BSTR name = nullptr;
  UINT count = 0;
  // GetNames also searches the base, while an id found in neither table is not found.
  ASSERT_EQ(info->GetNames(kBaseValue, &name, 1, &count), S_OK);
  EXPECT_EQ(BstrView(name), u"BaseValue");
  SysFreeString(name);
  EXPECT_EQ(info->GetNames(999, &name, 1, &count), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace qorv
