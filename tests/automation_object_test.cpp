// The object base every automation object shares: identity, interface
// lookup, weak links, dispatch proxies, safety options and in-process
// marshaling, on the shipped objects and on a small object of this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "automation/auto_object.h"
#include "automation/free_threaded_marshal.h"
#include "objects/languages/message_coll.h"
#include "objects/languages/message_manager.h"
#include "support/dispatch_client.h"
#include "support/memory_stream.h"
#include "support/object_count_guard.h"
#include "support/quiet_system_source.h"
#include "objects/sysinfo/key_enumerator.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {
namespace {

using test::CountedTest;
using test::DispatchClient;

// One object of each shipped class, as its identity (a counted IUnknown*).
struct Subject {
  // Used as the suffix of every parameterised test name, so it must stay a plain identifier with
  // no spaces.
  const char* name;
  // Called once per test, so no two tests share an object.
  std::function<ComPtr<IUnknown>()> make;
};

// Adopt takes over the reference an out-parameter already carries instead of adding one, so an
// object returned through get__NewEnum is counted once.
ComPtr<IUnknown> AsIdentity(IUnknown* identity) { return ComPtr<IUnknown>::Adopt(identity); }

// The CSysInfo pointer goes away when the function returns. After that, the object lives on only
// through the returned ComPtr, which tests treat as the identity to compare every other query
// result against.
ComPtr<IUnknown> MakeSysInfo() {
  ComPtr<CSysInfo> info = CSysInfo::Create(test::QuietMachine());
  return ComPtr<IUnknown>(info->Identity());
}

// EXPECT_EQ is used rather than ASSERT_EQ because gtest's fatal assertions may only appear in
// functions returning void. If the call fails, a null identity comes back.
ComPtr<IUnknown> MakeEnumerator() {
  ComPtr<CSysInfo> info = CSysInfo::Create(test::QuietMachine());
  IUnknown* enumerator = nullptr;
  EXPECT_EQ(info->get__NewEnum(&enumerator), S_OK);
  return AsIdentity(enumerator);
}

// Tests and kIdentities refer to these entries by index: 0 MessageColl, 1 MessageManager, 2
// SysInfo, 3 KeyEnumerator. Reordering them breaks those references.
const Subject kSubjects[] = {
    {"MessageColl", [] { return ComPtr<IUnknown>(CMessageColl::Create(u"English", 1252)->Identity()); }},
    {"MessageManager", [] { return ComPtr<IUnknown>(CMessageManager::Create()->Identity()); }},
    {"SysInfo", MakeSysInfo},
    {"KeyEnumerator", MakeEnumerator},
};

// Returns an empty ComPtr when the query fails. When result is given, it receives the raw HRESULT,
// so tests can tell E_NOTIMPL from E_NOINTERFACE; the base returns these in different situations.
template <class T = IUnknown>
ComPtr<T> Query(IUnknown* object, REFIID iid, HRESULT* result = nullptr) {
  ComPtr<T> out;
  const HRESULT hr = object->QueryInterface(iid, out.PutVoid());
  if (result) *result = hr;
  return out;
}

// Parameterised on Subject, so every TEST_P below runs once for each class in kSubjects.
class ObjectBase : public CountedTest, public ::testing::WithParamInterface<Subject> {};

// IUnknown, the native-object identifier and IObjectSafety must all return the very pointer make()
// gave, so any one of them can be compared for object identity.
TEST_P(ObjectBase, NativeObjectAndUnknownAreTheSamePointer) {
  ComPtr<IUnknown> object = GetParam().make();
  ComPtr<IUnknown> unknown = Query(object.Get(), IID_IUnknown);
  ComPtr<IUnknown> native = Query(object.Get(), IID_NativeObject);
  ComPtr<IUnknown> safety = Query(object.Get(), IID_IObjectSafety);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(native.Get(), unknown.Get());
  EXPECT_EQ(safety.Get(), unknown.Get());
  EXPECT_EQ(object.Get(), unknown.Get());
}

TEST_P(ObjectBase, MissingInterfaceIsNotImplementedWithANullPointer) {
  ComPtr<IUnknown> object = GetParam().make();
  // The stream class identifiers are listed because none of these classes is a stream. The out
  // pointer starts as a non-null marker so the test can see the base clear it. An unknown
  // identifier gets E_NOTIMPL, not E_NOINTERFACE.
  for (const IID& iid : {IID_IStream, IID_IClassFactory, IID_ITypeInfo, CLSID_BaseStream, CLSID_FileStream}) {
    void* out = reinterpret_cast<void*>(uintptr_t(0x1234));
    EXPECT_EQ(object->QueryInterface(iid, &out), E_NOTIMPL) << GuidToString(iid);
    EXPECT_EQ(out, nullptr) << GuidToString(iid);
  }
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_P(ObjectBase, SafetyOptionsAreThreeAndOneForAnyInterface) {
  ComPtr<IUnknown> object = GetParam().make();
  ComPtr<IObjectSafety> safety = Query<IObjectSafety>(object.Get(), IID_IObjectSafety);
  ASSERT_TRUE(safety);
  // GUID_NULL and IStream, which these objects do not answer, still get S_OK with the same fixed
  // pair, so the options do not depend on the interface asked for.
  for (const IID& iid : {IID_IDispatch, IID_IStream, IID_ISysInfo, GUID_NULL}) {
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 1u);
  }
  DWORD value = 0;
  // A null pointer in either out-parameter gives E_POINTER.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &value), E_POINTER);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &value, nullptr), E_POINTER);
  // Any mask is accepted with S_OK; the options are not read back after the set.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IStream, 0xFF, 0xFF), S_OK);
}

// Repeated IWeakLink queries return one shared link object, which is a separate object from its
// owner.
TEST_P(ObjectBase, WeakLinkIsOneObjectPerOwner) {
  ComPtr<IUnknown> object = GetParam().make();
  ComPtr<IUnknown> first = Query(object.Get(), IID_IWeakLink);
  ComPtr<IUnknown> second = Query(object.Get(), IID_IWeakLink);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_NE(first.Get(), object.Get());
  // The link answers for itself and, while the owner lives, for the owner.
  EXPECT_EQ(Query(first.Get(), IID_IUnknown).Get(), first.Get());
  EXPECT_EQ(Query(first.Get(), IID_IWeakLink).Get(), first.Get());
  // NativeObject asked through the link is forwarded and gives the owner's identity, not the link.
  EXPECT_EQ(Query(first.Get(), IID_NativeObject).Get(), object.Get());
}

TEST_P(ObjectBase, WeakLinkFailsOnceTheOwnerIsGoneAndStaysUsable) {
  ComPtr<IUnknown> object = GetParam().make();
  ComPtr<IUnknown> link = Query(object.Get(), IID_IWeakLink);
  ASSERT_TRUE(link);
  // From here the link is all the test holds. Every query the link would forward to the owner must
  // now fail with E_NOINTERFACE and a null pointer.
  object = nullptr;  // the last reference of the owner
  for (const IID& iid : {IID_IDispatch, IID_NativeObject, IID_IObjectSafety}) {
    HRESULT hr = S_OK;
    ComPtr<IUnknown> revived = Query(link.Get(), iid, &hr);
    EXPECT_EQ(hr, E_NOINTERFACE) << GuidToString(iid);
    EXPECT_FALSE(revived);
  }
  HRESULT hr = E_FAIL;
  // The link still answers IWeakLink for itself, with S_OK.
  EXPECT_EQ(Query(link.Get(), IID_IWeakLink, &hr).Get(), link.Get());
  EXPECT_EQ(hr, S_OK);
  // AddRef returning 2 means the test's pointer held the link's only reference, so the dead owner
  // left none behind and the link neither dies nor revives the owner.
  EXPECT_EQ(link->AddRef(), 2u);
  EXPECT_EQ(link->Release(), 1u);
}

TEST_P(ObjectBase, MarshalsInProcessAsAPacketHoldingTheObject) {
  ComPtr<IUnknown> object = GetParam().make();
  ComPtr<IMarshal> marshal = Query<IMarshal>(object.Get(), IID_IMarshal);
  ASSERT_TRUE(marshal);

  CLSID unmarshalClass = GUID_NULL;
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, object.Get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                       &unmarshalClass),
            S_OK);
  // For the in-process context, the unmarshal class is the free-threaded marshaler.
  EXPECT_EQ(unmarshalClass, CLSID_InProcFreeMarshaler);
  DWORD size = 0;
  EXPECT_EQ(marshal->GetMarshalSizeMax(IID_IUnknown, object.Get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &size),
            S_OK);

  test::MemoryStream stream;
  // AddRef followed by Release reads the current count without changing it, giving the baseline
  // for the reference the packet carries.
  const ULONG before = object->AddRef() - 1;
  object->Release();
  ASSERT_EQ(marshal->MarshalInterface(&stream, IID_IUnknown, object.Get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
            S_OK);
  // GetMarshalSizeMax reports exactly the number of bytes MarshalInterface writes.
  EXPECT_EQ(stream.bytes.size(), size);
  const std::optional<uintptr_t> address = ReadFreeThreadedPacket(stream.bytes);
  ASSERT_TRUE(address);
  // The packet decodes to the address of the identity itself.
  EXPECT_EQ(*address, reinterpret_cast<uintptr_t>(object.Get()));
  // The packet carries one reference, which its reader takes over.
  EXPECT_EQ(object->AddRef() - 1, before + 1);
  object->Release();
  // Releasing through the decoded address plays the reader's part and drops the packet's
  // reference, so the count returns to before.
  reinterpret_cast<IUnknown*>(*address)->Release();
  // The count test::MemoryStream keeps is back at 1, so marshaling kept no hold on the stream.
  EXPECT_EQ(stream.references, 1u);
}

TEST_P(ObjectBase, MarshalingToOtherContextsAndUnmarshalingFail) {
  ComPtr<IUnknown> object = GetParam().make();
  ComPtr<IMarshal> marshal = Query<IMarshal>(object.Get(), IID_IMarshal);
  ASSERT_TRUE(marshal);
  // Each of the three out-of-process contexts fails at every step, and the failed MarshalInterface
  // writes no bytes.
  for (DWORD context : {MSHCTX_LOCAL, MSHCTX_NOSHAREDMEM, MSHCTX_DIFFERENTMACHINE}) {
    CLSID unmarshalClass = GUID_NULL;
    DWORD size = 0;
    test::MemoryStream stream;
    EXPECT_TRUE(FAILED(
        marshal->GetUnmarshalClass(IID_IUnknown, object.Get(), context, nullptr, MSHLFLAGS_NORMAL, &unmarshalClass)));
    EXPECT_TRUE(
        FAILED(marshal->GetMarshalSizeMax(IID_IUnknown, object.Get(), context, nullptr, MSHLFLAGS_NORMAL, &size)));
    EXPECT_TRUE(FAILED(
        marshal->MarshalInterface(&stream, IID_IUnknown, object.Get(), context, nullptr, MSHLFLAGS_NORMAL)));
    EXPECT_TRUE(stream.bytes.empty());
  }
  test::MemoryStream stream;
  void* out = reinterpret_cast<void*>(uintptr_t(0x1234));
  // The object never reads a packet itself. UnmarshalInterface returns E_UNEXPECTED and clears the
  // out pointer, and ReleaseMarshalData and DisconnectObject give the same result.
  EXPECT_EQ(marshal->UnmarshalInterface(&stream, IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(marshal->ReleaseMarshalData(&stream), E_UNEXPECTED);
  EXPECT_EQ(marshal->DisconnectObject(0), E_UNEXPECTED);
}

// Names each instance after Subject::name, for example
// EveryClass/ObjectBase.WeakLinkIsOneObjectPerOwner/SysInfo.
INSTANTIATE_TEST_SUITE_P(EveryClass, ObjectBase, ::testing::ValuesIn(kSubjects),
                         [](const auto& info) { return std::string(info.param.name); });

// FreeThreadedPacket accepts any address, here a plain int. ReadFreeThreadedPacket returns it only
// for the exact bytes written: a changed last byte, one extra byte or no bytes at all each read as
// empty.
TEST(MarshalPacket, PacketsOfOtherProcessesOrSizesAreNotRead) {
  int object = 0;
  std::vector<uint8_t> packet = FreeThreadedPacket(&object, MSHLFLAGS_NORMAL);
  ASSERT_EQ(ReadFreeThreadedPacket(packet), reinterpret_cast<uintptr_t>(&object));
  std::vector<uint8_t> otherProcess = packet;
  otherProcess.back() ^= 0x5A;
  EXPECT_FALSE(ReadFreeThreadedPacket(otherProcess));
  std::vector<uint8_t> longer = packet;
  longer.push_back(0);
  EXPECT_FALSE(ReadFreeThreadedPacket(longer));
  EXPECT_FALSE(ReadFreeThreadedPacket({}));
}

// --- Which identities and interfaces each class answers.

struct Identity {
  // Printed in the trace of each failing check.
  const char* name;
  const IID* iid;
  // Index into kSubjects of the classes that answer it.
  std::vector<int> answeredBy;
};

// An empty answeredBy list means every class must return E_NOTIMPL for that identifier. The
// enumerator, index 3, answers only IEnumVARIANT among these, and none of IDispatch or the proxy.
const Identity kIdentities[] = {
    {"PersistedCollection", &CLSID_PersistedCollection, {2}},
    {"MessageManagerClass", &CLSID_MessageManager, {1}},
    {"BaseStreamClass", &CLSID_BaseStream, {}},
    {"FileStreamClass", &CLSID_FileStream, {}},
    {"IMessageColl", &IID_IMessageColl, {0}},
    {"IMessageManager", &IID_IMessageManager, {1}},
    {"ISysInfo", &IID_ISysInfo, {2}},
    {"IDispatch", &IID_IDispatch, {0, 1, 2}},
    {"IPersist", &IID_IPersist, {2}},
    {"IPersistStream", &IID_IPersistStream, {2}},
    {"IPersistStreamInit", &IID_IPersistStreamInit, {2}},
    {"IEnumVARIANT", &IID_IEnumVARIANT, {3}},
    {"IDispatchProxy", &IID_IDispatchProxy, {0, 1, 2}},
};

class ClassIdentities : public CountedTest {};

// Success is expected exactly when the class index is in answeredBy. For example, KeyEnumerator
// (index 3) asked for IDispatch is not in {0, 1, 2}, so it must return E_NOTIMPL with a null
// pointer.
TEST_F(ClassIdentities, EachClassAnswersItsOwnIdentitiesOnly) {
  for (size_t s = 0; s < std::size(kSubjects); ++s) {
    ComPtr<IUnknown> object = kSubjects[s].make();
    for (const Identity& identity : kIdentities) {
      const bool expected = std::find(identity.answeredBy.begin(), identity.answeredBy.end(), int(s)) !=
                            identity.answeredBy.end();
      HRESULT hr = S_OK;
      ComPtr<IUnknown> answer = Query(object.Get(), *identity.iid, &hr);
      SCOPED_TRACE(std::string(kSubjects[s].name) + " asked for " + identity.name);
      EXPECT_EQ(hr, expected ? S_OK : E_NOTIMPL);
      EXPECT_EQ(bool(answer), expected);
    }
  }
}

// A class identifier returns the identity pointer itself, just as IUnknown does.
TEST_F(ClassIdentities, ClassIdentifiersGiveThePrimaryInterface) {
  ComPtr<IUnknown> info = MakeSysInfo();
  EXPECT_EQ(Query(info.Get(), CLSID_PersistedCollection).Get(), info.Get());
  ComPtr<IUnknown> manager = kSubjects[1].make();
  EXPECT_EQ(Query(manager.Get(), CLSID_MessageManager).Get(), manager.Get());
}

// Each dual interface is also the pointer IDispatch returns, but it is not the identity. SysInfo's
// three persistence interfaces likewise share one pointer.
TEST_F(ClassIdentities, DualInterfaceAnswersForDispatchAndItsOwnIdentifier) {
  const std::pair<int, const IID*> duals[] = {{0, &IID_IMessageColl}, {1, &IID_IMessageManager}, {2, &IID_ISysInfo}};
  for (const auto& [subject, iid] : duals) {
    ComPtr<IUnknown> object = kSubjects[subject].make();
    SCOPED_TRACE(kSubjects[subject].name);
    ComPtr<IUnknown> dual = Query(object.Get(), *iid);
    ASSERT_TRUE(dual);
    EXPECT_EQ(Query(object.Get(), IID_IDispatch).Get(), dual.Get());
    EXPECT_NE(dual.Get(), object.Get());
  }
  ComPtr<IUnknown> info = MakeSysInfo();
  ComPtr<IUnknown> persist = Query(info.Get(), IID_IPersist);
  EXPECT_EQ(Query(info.Get(), IID_IPersistStream).Get(), persist.Get());
  EXPECT_EQ(Query(info.Get(), IID_IPersistStreamInit).Get(), persist.Get());
}

// --- Dispatch proxies.

class DispatchProxy : public CountedTest {};

// Each request builds a separate proxy, which is neither the target's dual interface nor an
// earlier proxy.
TEST_F(DispatchProxy, EachRequestMakesANewProxy) {
  ComPtr<IUnknown> info = MakeSysInfo();
  ComPtr<IDispatch> first = Query<IDispatch>(info.Get(), IID_IDispatchProxy);
  ComPtr<IDispatch> second = Query<IDispatch>(info.Get(), IID_IDispatchProxy);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_NE(static_cast<IUnknown*>(first.Get()), Query(info.Get(), IID_IDispatch).Get());
  // A proxy answers for itself and does not make proxies of itself.
  EXPECT_EQ(Query(first.Get(), IID_IDispatchProxy).Get(), static_cast<IUnknown*>(first.Get()));
  EXPECT_EQ(Query(first.Get(), IID_IDispatch).Get(), static_cast<IUnknown*>(first.Get()));
  // What it does not answer itself, the target does.
  EXPECT_EQ(Query(first.Get(), IID_ISysInfo).Get(), Query(info.Get(), IID_ISysInfo).Get());
  // NativeObject asked through the proxy gives the target's identity.
  EXPECT_EQ(Query(first.Get(), IID_NativeObject).Get(), info.Get());
}

TEST_F(DispatchProxy, ForwardsCallsAndKeepsTheTargetAlive) {
  ComPtr<CMessageColl> messages = CMessageColl::Create(u"English", 1252);
  messages->AddMessage(u"Done", u"Finished");
  ComPtr<IDispatch> proxy = Query<IDispatch>(messages->Identity(), IID_IDispatchProxy);
  ASSERT_TRUE(proxy);
  ComPtr<IUnknown> link = Query(messages->Identity(), IID_IWeakLink);
  messages = nullptr;  // the proxy now holds the only reference

  {
    // Scoped so the client is gone before the proxy is released further down.
    DispatchClient client(proxy.Get());
    // The message was added as "Done" and is looked up as "DONE", so the lookup ignores case.
    test::CallResult got = client.Call(u"getmessage", {u"DONE"});
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.Text(), u"Finished");
  }
  UINT count = 0;
  EXPECT_EQ(proxy->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(proxy->GetTypeInfo(0, 0, info.Put()), S_OK);
  EXPECT_TRUE(info);
  // The weak link still reaches the target here, so it is the proxy, not the caller, that keeps
  // the target alive.
  EXPECT_TRUE(Query(link.Get(), IID_IMessageColl));

  proxy = nullptr;  // and with it the target
  HRESULT hr = S_OK;
  // Once the proxy is gone the target dies with it, and the link answers E_NOINTERFACE.
  Query(link.Get(), IID_IMessageColl, &hr);
  EXPECT_EQ(hr, E_NOINTERFACE);
}

// Enumerators answer no IDispatch, and they refuse a proxy with E_NOTIMPL as well.
TEST_F(DispatchProxy, EnumeratorsOfferNoProxy) {
  ComPtr<IUnknown> enumerator = MakeEnumerator();
  HRESULT hr = S_OK;
  EXPECT_FALSE(Query(enumerator.Get(), IID_IDispatchProxy, &hr));
  EXPECT_EQ(hr, E_NOTIMPL);
}

// --- A count of 0 is never raised again: while an object is being
// destroyed, its weak link must not revive it.

class DyingObject final : public CAutoObject {
 public:
  // Takes a weak link to itself and keeps that reference in m_link until the destructor.
  explicit DyingObject(std::vector<HRESULT>& seen) : m_seen(seen) {
    QueryInterface(IID_IWeakLink, reinterpret_cast<void**>(&m_link));
  }

 protected:
  // Runs after the count reached 0. AddRef must still return 0, and a query through the weak link
  // must fail with E_NOINTERFACE and leave revived null, so the link cannot hand out an object
  // that is being destroyed.
  ~DyingObject() override {
    m_seen.push_back(HRESULT(AddRef()));  // the count stays 0
    void* revived = nullptr;
    m_seen.push_back(m_link->QueryInterface(IID_NativeObject, &revived));
    // Records S_OK when revived stayed null and E_FAIL otherwise, so the whole outcome is one
    // vector compare.
    m_seen.push_back(revived ? E_FAIL : S_OK);
    m_link->Release();
  }

 private:
  // Refers to the test's vector, which outlives the object.
  std::vector<HRESULT>& m_seen;
  IUnknown* m_link = nullptr;
};

// Release returning 0 shows that a new object starts with one reference. The destructor's three
// records must then read 0, E_NOINTERFACE, S_OK.
TEST(DeadCount, WeakLinkDoesNotReviveAnObjectBeingDestroyed) {
  test::ObjectCountGuard guard;
  std::vector<HRESULT> seen;
  auto* object = new DyingObject(seen);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(seen, (std::vector<HRESULT>{0, E_NOINTERFACE, S_OK}));
}

}  // namespace
}  // namespace qorv
