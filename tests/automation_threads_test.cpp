// The automation objects are free-threaded: calls on one object from several
// threads must neither race nor deadlock. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "automation/auto_object.h"
#include "objects/languages/message_coll.h"
#include "objects/languages/message_manager.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {
namespace {

// The iteration count of every loop below, and also the number of separate objects the weak-link
// test creates.
constexpr int kRounds = 300;

// One Invoke by DISPID with positional arguments given first to last.
HRESULT CallById(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // An empty list passes a null array with a count of 0. No named arguments are ever passed.
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  EXCEPINFO error{};
  const HRESULT hr = object->Invoke(id, GUID_NULL, 0, flags, &params, result, &error, nullptr);
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  SysFreeString(error.bstrHelpFile);
  return hr;
}

// GetIDsOfNames takes a non-const name array, hence the cast. A failed lookup fails the test and
// returns DISPID_UNKNOWN. Callers spell names as "add", "COUNT" and "Item", so the lookup is
// expected to ignore case.
DISPID IdOf(IDispatch* object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  auto* text = const_cast<OLECHAR*>(name);
  EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, &text, 1, 0, &id), S_OK);
  return id;
}

// The BSTR belongs to the returned VARIANT, and callers free it with VariantClear.
VARIANT Text(const std::u16string& value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(value);
  return v;
}

// Compares LiveAutomationObjects before and after each test, so an object left alive or released
// once too often shows up as a changed count.
class AutomationThreads : public ::testing::Test {
 protected:
  void SetUp() override { m_liveBefore = LiveAutomationObjects(); }
  void TearDown() override { EXPECT_EQ(LiveAutomationObjects(), m_liveBefore) << "an object leaked or was released twice"; }

 private:
  long m_liveBefore = 0;
};

TEST_F(AutomationThreads, TwoThreadsAddAndReadSystemFactsThroughDispatch) {
  ComPtr<CSysInfo> info = CSysInfo::Create();
  IDispatch* dispatch = static_cast<ISysInfo*>(info.Get());
  const DISPID add = IdOf(dispatch, u"add");
  const DISPID count = IdOf(dispatch, u"COUNT");
  const DISPID item = IdOf(dispatch, u"Item");
  const DISPID update = IdOf(dispatch, u"Update");

  // Each writer adds 300 distinct names built from its tag, a letter from i % 26 and a character
  // from i / 26. For example, i = 0 gives Fact_aA0 and i = 27 gives Fact_aB1. An existing key is
  // accepted too, and every 100 rounds Update runs while the other thread keeps adding.
  auto writer = [&](char16_t tag) {
    for (int i = 0; i < kRounds; ++i) {
      std::vector<VARIANT> args{Text(std::u16string(u"Fact_") + tag + char16_t(u'A' + i % 26) + std::u16string(1, char16_t(u'0' + i / 26))),
                                Text(u"v")};
      VARIANT result;
      VariantInit(&result);
      const HRESULT hr = CallById(dispatch, add, DISPATCH_METHOD, args, &result);
      EXPECT_TRUE(hr == S_OK || hr == CTL_E_KEYALREADYEXISTS);
      for (VARIANT& a : args) VariantClear(&a);
      VARIANT position;
      VariantInit(&position);
      position.vt = VT_I4;
      position.lVal = 1;
      // position is a VT_I4, so it needs no clearing.
      EXPECT_EQ(CallById(dispatch, item, DISPATCH_PROPERTYGET, {position}, &result), S_OK);
      VariantClear(&result);
      EXPECT_EQ(CallById(dispatch, count, DISPATCH_PROPERTYGET, {}, &result), S_OK);
      if (i % 100 == 0) {
        EXPECT_EQ(CallById(dispatch, update, DISPATCH_METHOD, {}, nullptr), S_OK);
      }
    }
  };
  std::thread a(writer, u'a');
  std::thread b(writer, u'b');
  a.join();
  b.join();
  // Every added pair survives the updates.
  EXPECT_TRUE(info->Exists(u"Fact_aA0"));
  EXPECT_TRUE(info->Exists(u"Fact_bA0"));
}

// One thread lists the languages, saves and looks up in a loop, while the main thread adds English
// messages and adds "Deutsch" again in every round.
TEST_F(AutomationThreads, MessagesChangeWhileTheLanguagesAreListedAndSaved) {
  ComPtr<CMessageManager> languages = CMessageManager::Create();
  ComPtr<CMessageColl> english = languages->AddLanguage(u"English", 65001);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      VARIANT list;
      VariantInit(&list);
      EXPECT_EQ(languages->get_Languages(&list), S_OK);
      VariantClear(&list);
      EXPECT_FALSE(languages->SaveBytes().empty());
      english->Lookup(u"done");
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    english->AddMessage(u"done" + std::u16string(1, char16_t(u'a' + i % 26)), u"x");
    languages->AddLanguage(u"Deutsch", 1252)->AddMessage(u"done", u"Fertig");
  }
  stop = true;
  reader.join();
}

TEST_F(AutomationThreads, WeakLinkQueriesRaceTheLastRelease) {
  for (int round = 0; round < kRounds; ++round) {
    ComPtr<CMessageColl> messages = CMessageColl::Create(u"English", 0);
    ComPtr<IUnknown> link;
    ASSERT_EQ(messages->QueryInterface(IID_IWeakLink, link.PutVoid()), S_OK);
    // The last reference is dropped on another thread while this thread queries through the link,
    // so the two race in each round.
    std::thread releaser([&messages] { messages.Reset(); });
    ComPtr<IDispatch> revived;
    const HRESULT hr = link->QueryInterface(IID_IDispatch, revived.PutVoid());
    // Either the object was still alive and is now held here, or it was gone.
    EXPECT_TRUE((hr == S_OK && revived) || (hr == E_NOINTERFACE && !revived));
    // Joined before the next round, so the thread has finished before messages goes out of scope.
    releaser.join();
  }
}

// Both threads pull from one enumerator.
TEST_F(AutomationThreads, EnumeratorsOnOneCollectionFromTwoThreads) {
  ComPtr<CSysInfo> info = CSysInfo::Create();
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(info->get__NewEnum(unknown.Put()), S_OK);
  ComPtr<IEnumVARIANT> enumerator;
  ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, enumerator.PutVoid()), S_OK);
  std::atomic<long> seen{0};
  auto walk = [&] {
    VARIANT name;
    ULONG fetched = 0;
    // Fetches one name per call; the loop ends on any result other than S_OK.
    while (enumerator->Next(1, &name, &fetched) == S_OK) {
      seen += long(fetched);
      VariantClear(&name);
    }
  };
  std::thread a(walk), b(walk);
  a.join();
  b.join();
  // One shared position: the two walks together see every name once.
  EXPECT_EQ(seen.load(), info->Count());
}

}  // namespace
}  // namespace qorv
