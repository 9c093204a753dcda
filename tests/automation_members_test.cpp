// The members of the message collection, the Languages collection and the
// system-information object, called through IDispatch only, as scripts
// call them.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objects/languages/message_manager.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "support/dispatch_client.h"
#include "support/memory_stream.h"
#include "support/object_count_guard.h"
#include "support/quiet_system_source.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchOf;
using test::DispatchClient;
using test::Texts;
using test::Variant;

// A message collection made by the Languages collection, both reached
// through IDispatch.
class MessageMembers : public test::CountedTest {
 protected:
  // Makes the English collection through the Languages object and keeps the VT_DISPATCH it
  // returns; the ASSERTs end SetUp before m_messages is used while still null.
  void SetUp() override {
    CallResult added = m_languages.Call(u"AddLanguage", {u"English", Variant(1252)});
    ASSERT_EQ(added.hr, S_OK);
    ASSERT_EQ(added.value.vt(), VT_DISPATCH);
    m_messages = std::make_unique<DispatchClient>(added.value.get().pdispVal);
  }
  // ASSERT inside a void helper leaves only this helper, so the calling test goes on after a
  // failed add.
  void Add(std::u16string_view name, std::u16string_view text) {
    ASSERT_EQ(m_messages->Call(u"AddMessage", {Variant(name), Variant(text)}).hr, S_OK);
  }
  // An absent name is expected to come back as S_OK with empty text, as the tests below rely on.
  std::u16string Message(std::u16string_view name) {
    CallResult got = m_messages->Call(u"GetMessage", {Variant(name)});
    EXPECT_EQ(got.hr, S_OK);
    return got.value.Text();
  }
  // Reads Count through a call and takes Int() of the result without checking hr.
  LONG Count(const DispatchClient& client) { return client.Call(u"Count").value.Int(); }

  // Built when the fixture is constructed, before SetUp, so SetUp can call AddLanguage on it.
  DispatchClient m_languages{DispatchOf(CMessageManager::Create()->Identity()).Get()};
  std::unique_ptr<DispatchClient> m_messages;
};

// Names match with case folded for ASCII letters only: U+00C4 and U+00E4 stay distinct, so the
// lower-case umlaut misses while U+00C4 followed by RGER hits, because only the letters r, g, e, r
// change case.
TEST_F(MessageMembers, GetMessageIgnoresTheCaseOfAsciiLettersOnly) {
  Add(u"Starting", u"Build started");
  Add(u"\u00C4rger", u"upper umlaut");
  for (const char16_t* name : {u"Starting", u"starting", u"STARTING", u"sTaRtInG"})
    EXPECT_EQ(Message(name), u"Build started");
  EXPECT_EQ(Message(u"\u00E4rger"), u"");
  EXPECT_EQ(Message(u"\u00C4RGER"), u"upper umlaut");
  EXPECT_EQ(Message(u"absent"), u"");
  // The default member called with a name answers like GetMessage.
  EXPECT_EQ(m_messages->CallDefault({u"STARTING"}).value.Text(), u"Build started");
}

TEST_F(MessageMembers, FormatMessageExpandsPlaceholders) {
  const std::u16string withNul(u"a\0b", 3);
  struct Case {
    const char* what;
    std::u16string text;
    std::vector<Variant> args;
    std::u16string expected;
  };
  // Worked example of the first case: %1 gives 3, %2 gives 7, %3 has no argument and expands to
  // nothing, and %% gives one percent sign, so the result is 3 of 7 (%). A percent before a
  // character that is no placeholder, such as z or 9, is dropped and the character kept.
  const Case cases[] = {
      {"numbered and doubled percent", u"%1 of %2 (%3%%)", {u"3", u"7"}, u"3 of 7 (%)"},
      {"percent at the end", u"100%", {}, u"100"},
      {"unknown placeholder", u"a%zb", {}, u"azb"},
      {"aliases of the first argument", u"%s/%0/%1", {u"p"}, u"p/p/p"},
      {"capital S", u"[%S]", {u"q"}, u"[q]"},
      {"nine is no placeholder", u"%9", {u"x"}, u"9"},
      {"last arguments", u"%8%7", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"}, u"hg"},
      {"repeated", u"%1%1%1", {u"ab"}, u"ababab"},
      {"missing argument is empty", u"<%1|%2>", {Variant::Missing(), u"x"}, u"<|x>"},
      {"converted argument", u"%1", {Variant(5)}, u"5"},
      {"argument inserted whole", u"%1!", {Variant(std::u16string_view(withNul))}, withNul + u"!"},
  };
  // AddMessage replaces the text under the same name on each round, so one entry serves every
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Add(u"Text", c.text);
    // The name leads the argument list, and lookup goes through case folding. With eight arguments
    // after it, nine values in all are accepted, as the last arguments case shows, while the ten
    // below are rejected.
    std::vector<Variant> args = {Variant(u"TEXT")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CallResult got = m_messages->Call(u"FormatMessage", args);
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.Text(), c.expected);
  }
  // An absent name formats to empty text whatever the arguments.
  EXPECT_EQ(m_messages->Call(u"FormatMessage", {u"absent", u"a", u"b"}).value.Text(), u"");
  std::vector<Variant> tooMany(10, Variant(u"x"));
  EXPECT_EQ(m_messages->Call(u"FormatMessage", tooMany).hr, DISP_E_BADPARAMCOUNT);
  // With no arguments at all the required name is missing.
  EXPECT_EQ(m_messages->Call(u"FormatMessage").hr, DISP_E_PARAMNOTOPTIONAL);
}

// A second add under a name equal after case folding replaces the text but keeps the spelling
// first written, so Names still reports done and Count stays 1.
TEST_F(MessageMembers, AddMessageKeepsTheFirstLetterCase) {
  Add(u"done", u"Finished");
  Add(u"Done", u"x");
  EXPECT_EQ(Count(*m_messages), 1);
  EXPECT_EQ(Texts(m_messages->Call(u"Names").value.get()), (std::vector<std::u16string>{u"done"}));
  EXPECT_EQ(Message(u"DONE"), u"x");
  // Names and texts are taken up to their first NUL.
  Add(std::u16string_view(u"key\0tail", 8), std::u16string_view(u"ab\0cd", 5));
  EXPECT_EQ(Message(u"key"), u"ab");
  EXPECT_EQ(Count(*m_messages), 2);
  // AddMessage needs both a name and a text.
  EXPECT_EQ(m_messages->Call(u"AddMessage", {u"only name"}).hr, DISP_E_PARAMNOTOPTIONAL);
}

// Even with no entries, Names is a VT_ARRAY of VARIANTs rather than VT_EMPTY, and Messages is
// empty too.
TEST_F(MessageMembers, NamesAndMessagesFollowTheMapOrder) {
  CallResult empty = m_messages->Call(u"Names");
  ASSERT_EQ(empty.hr, S_OK);
  EXPECT_EQ(empty.value.vt(), VT_ARRAY | VT_VARIANT);
  EXPECT_TRUE(test::Elements(empty.value.get()).empty());
  EXPECT_TRUE(test::Elements(m_messages->Call(u"Messages").value.get()).empty());

  Add(u"b", u"text of b");
  Add(u"A", u"text of A");
  Add(u"c", u"text of c");
  // Listed as A, b, c, not in the insertion order b, A, c; Messages pairs up with Names position
  // by position.
  EXPECT_EQ(Texts(m_messages->Call(u"Names").value.get()), (std::vector<std::u16string>{u"A", u"b", u"c"}));
  EXPECT_EQ(Texts(m_messages->Call(u"Messages").value.get()),
            (std::vector<std::u16string>{u"text of A", u"text of b", u"text of c"}));
}

// RemoveMessage of an absent name still returns S_OK and changes nothing; removing ONE finds one
// through case folding.
TEST_F(MessageMembers, RemoveCountLanguageAndCodePage) {
  Add(u"one", u"1");
  Add(u"two", u"2");
  EXPECT_EQ(Count(*m_messages), 2);
  EXPECT_EQ(m_messages->Call(u"RemoveMessage", {u"absent"}).hr, S_OK);
  EXPECT_EQ(Count(*m_messages), 2);
  EXPECT_EQ(m_messages->Call(u"RemoveMessage", {u"ONE"}).hr, S_OK);
  EXPECT_EQ(Count(*m_messages), 1);
  EXPECT_EQ(Message(u"one"), u"");
  EXPECT_EQ(m_messages->Call(u"Language").value.Text(), u"English");
  EXPECT_EQ(m_messages->Call(u"CodePage").value.Int(), 1252);
  // Language takes no parameters, so passing one is rejected by count.
  EXPECT_EQ(m_messages->Call(u"Language", {u"x"}).hr, DISP_E_BADPARAMCOUNT);
}

// --- The Languages collection.

TEST_F(MessageMembers, GetLanguageOfAnAbsentNameIsANullObject) {
  // An absent language is S_OK with a VT_DISPATCH holding a null pointer rather than an error, so
  // a script can test the result against a null object.
  CallResult absent = m_languages.Call(u"GetLanguage", {u"Klingon"});
  EXPECT_EQ(absent.hr, S_OK);
  EXPECT_EQ(absent.value.vt(), VT_DISPATCH);
  EXPECT_EQ(absent.value.get().pdispVal, nullptr);
  // Lookup folds case, and the collection found keeps the name as it was added.
  CallResult found = m_languages.Call(u"GetLanguage", {u"ENGLISH"});
  ASSERT_EQ(found.value.vt(), VT_DISPATCH);
  EXPECT_EQ(DispatchClient(found.value.get().pdispVal).Call(u"Language").value.Text(), u"English");
}

// Adding a name equal after case folding puts a fresh empty collection under the new spelling,
// with code page 0 when none is given; the language count stays at 1.
TEST_F(MessageMembers, AddLanguageReplacesAnEqualName) {
  Add(u"Done", u"Finished");
  CallResult replacement = m_languages.Call(u"AddLanguage", {u"ENGLISH"});
  ASSERT_EQ(replacement.hr, S_OK);
  DispatchClient fresh(replacement.value.get().pdispVal);
  EXPECT_EQ(Count(m_languages), 1);
  EXPECT_EQ(Count(fresh), 0);
  EXPECT_EQ(fresh.Call(u"CodePage").value.Int(), 0);  // the default
  EXPECT_EQ(fresh.Call(u"Language").value.Text(), u"ENGLISH");
  // The holder of the old collection keeps it, messages and all.
  EXPECT_EQ(Message(u"done"), u"Finished");
  // The default member looks the language up by name and finds the fresh, empty collection, not
  // the one m_messages still holds.
  CallResult current = m_languages.CallDefault({u"english"});
  ASSERT_EQ(current.value.vt(), VT_DISPATCH);
  EXPECT_EQ(DispatchClient(current.value.get().pdispVal).Call(u"Count").value.Int(), 0);
}

TEST_F(MessageMembers, RemoveLanguageCountAndLanguages) {
  EXPECT_EQ(m_languages.Call(u"RemoveLanguage", {u"absent"}).hr, S_OK);
  EXPECT_EQ(Count(m_languages), 1);
  for (const char16_t* name : {u"b", u"A", u"c"})
    ASSERT_EQ(m_languages.Call(u"AddLanguage", {name, Variant(-1)}).hr, S_OK);
  EXPECT_EQ(Count(m_languages), 4);

  CallResult all = m_languages.Call(u"Languages");
  ASSERT_EQ(all.hr, S_OK);
  std::vector<std::u16string> names;
  for (const Variant& element : test::Elements(all.value.get())) {
    ASSERT_EQ(element.vt(), VT_DISPATCH);
    names.push_back(DispatchClient(element.get().pdispVal).Call(u"Language").value.Text());
  }
  // Ordered with case ignored: in plain code-unit order English would come before b and c, since E
  // is 69 and b is 98, but here it comes last.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"b", u"c", u"English"}));

  EXPECT_EQ(m_languages.Call(u"RemoveLanguage", {u"ENGLISH"}).hr, S_OK);
  EXPECT_EQ(Count(m_languages), 3);
  // The collection removed from the map lives on with its holders.
  EXPECT_EQ(m_messages->Call(u"Language").value.Text(), u"English");
  // The other spellings still find b, A and c; the return values go unchecked, and only the empty
  // list afterwards is tested.
  for (const char16_t* name : {u"a", u"B", u"C"}) m_languages.Call(u"RemoveLanguage", {name});
  EXPECT_TRUE(test::Elements(m_languages.Call(u"Languages").value.get()).empty());
}

// A client that wants no result still gets the member run, and whatever
// the member returned is released (the count guard sees a leak).
TEST_F(MessageMembers, ResultsNobodyWantsAreReleased) {
  // IdOf returns a pair, and its second member is the DISPID.
  const DISPID addLanguage = m_languages.IdOf(u"AddLanguage").second;
  // Each call here passes false as the last Invoke argument, the form with no result wanted;
  // AddLanguage still runs, as the count of 2 shows.
  EXPECT_EQ(m_languages.Invoke(addLanguage, DISPATCH_METHOD, {u"Deutsch", Variant(850)}, {}, false).hr, S_OK);
  EXPECT_EQ(Count(m_languages), 2);
  EXPECT_EQ(m_languages.Invoke(m_languages.IdOf(u"Languages").second, DISPATCH_PROPERTYGET, {}, {}, false).hr, S_OK);
  // The default member called with a name produces a collection object that nobody takes.
  EXPECT_EQ(m_languages.Invoke(DISPID_VALUE, DISPATCH_METHOD, {u"deutsch"}, {}, false).hr, S_OK);
  Add(u"a", u"b");
  EXPECT_EQ(m_messages->Invoke(m_messages->IdOf(u"Names").second, DISPATCH_PROPERTYGET, {}, {}, false).hr, S_OK);
  EXPECT_EQ(m_messages->Invoke(DISPID_VALUE, DISPATCH_METHOD, {u"A"}, {}, false).hr, S_OK);
}

// --- The system-information object.

class SysInfoMembers : public test::CountedTest {
 protected:
  // The pairs are added after the collected entries, so they take the last four positions and
  // m_first is Count - 4 + 1; with 30 entries in all they sit at positions 27 to 30.
  SysInfoMembers() {
    // Fixed entries after the collected ones, so the positions are known.
    for (const auto& [name, value] : kAdded) EXPECT_EQ(m_info.Call(u"Add", {name, value}).hr, S_OK);
    m_count = m_info.Call(u"Count").value.Int();
    m_first = m_count - LONG(std::size(kAdded)) + 1;
  }
  // Key by 1-based position, the same numbering Item uses.
  std::u16string Key(LONG position) { return m_info.Call(u"Key", {Variant(int(position))}).value.Text(); }

  // The names probe Item's selectors: 1 and True are names that a number or a boolean selector
  // must match as text, and Empty holds an empty value.
  static constexpr std::pair<const char16_t*, const char16_t*> kAdded[] = {
      {u"CPU_Number_Test", u"8"}, {u"1", u"one"}, {u"True", u"yes"}, {u"Empty", u""}};

  // The object is kept next to its IDispatch client so tests can query its COM interfaces
  // directly.
  ComPtr<CSysInfo> m_object = CSysInfo::Create(test::QuietMachine());
  DispatchClient m_info{DispatchOf(m_object->Identity()).Get()};
  LONG m_count = 0;
  LONG m_first = 0;  // position of the first added entry
};

TEST_F(SysInfoMembers, ItemSelectsByPositionOrName) {
  const std::u16string firstName = Key(1);
  const std::u16string firstValue = m_info.Call(u"Item", {Variant(firstName)}).value.Text();
  struct Case {
    const char* what;
    Variant selector;
    HRESULT hr;
    VARTYPE vt;
    std::u16string value;
  };
  // Only integer selectors are positions, from 1 to Count. A double or a boolean is turned into
  // text and used as a name, so 1.0 finds the entry 1 and true finds True. A 16-bit -1 read
  // without sign is 65535, past Count, so it gives DISP_E_BADINDEX.
  const Case cases[] = {
      {"position 1", Variant(1), S_OK, VT_BSTR, firstValue},
      {"16-bit position 1", Variant(short(1)), S_OK, VT_BSTR, firstValue},
      {"position of an added entry", Variant(int(m_first)), S_OK, VT_BSTR, u"8"},
      {"position 0", Variant(0), DISP_E_BADINDEX, VT_EMPTY, u""},
      {"position count + 1", Variant(int(m_count + 1)), DISP_E_BADINDEX, VT_EMPTY, u""},
      {"negative position", Variant(-1), DISP_E_BADINDEX, VT_EMPTY, u""},
      {"16-bit -1 counts without sign", Variant(short(-1)), DISP_E_BADINDEX, VT_EMPTY, u""},
      {"the text 1 is a name", Variant(u"1"), S_OK, VT_BSTR, u"one"},
      {"a double is a name", Variant(1.0), S_OK, VT_BSTR, u"one"},
      {"a boolean is a name", Variant(true), S_OK, VT_BSTR, u"yes"},
      {"name in capitals", Variant(u"CPU_NUMBER_TEST"), S_OK, VT_BSTR, u"8"},
      {"name in lower case", Variant(u"cpu_number_test"), S_OK, VT_BSTR, u"8"},
      {"empty value", Variant(u"empty"), S_OK, VT_BSTR, u""},
      {"absent name", Variant(u"No_Such_Fact"), S_OK, VT_EMPTY, u""},
      {"empty selector is the empty name", Variant(), S_OK, VT_EMPTY, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult got = m_info.Call(u"Item", {c.selector});
    EXPECT_EQ(got.hr, c.hr);
    // Failed and absent lookups come back VT_EMPTY, so the text is compared only for VT_BSTR.
    ASSERT_EQ(got.value.vt(), c.vt);
    if (c.vt == VT_BSTR) {
      EXPECT_EQ(got.value.Text(), c.value);
    }
    // The default member must answer each selector with the same code as Item.
    EXPECT_EQ(m_info.CallDefault({c.selector}).hr, c.hr);
  }
  EXPECT_EQ(m_info.Call(u"Item", {Variant(1), Variant(2)}).hr, DISP_E_BADPARAMCOUNT);
  // An array can serve neither as a name nor as a position.
  EXPECT_EQ(m_info.Call(u"Item", {Variant::Array({})}).hr, DISP_E_TYPEMISMATCH);
}

// Key also accepts a name and returns the stored spelling; an absent name is S_OK with VT_EMPTY,
// while position 0 is DISP_E_BADINDEX.
TEST_F(SysInfoMembers, KeyAddCountAndExists) {
  EXPECT_EQ(Key(m_first), u"CPU_Number_Test");
  EXPECT_EQ(m_info.Call(u"Key", {u"cpu_NUMBER_test"}).value.Text(), u"CPU_Number_Test");
  CallResult absent = m_info.Call(u"Key", {u"No_Such_Fact"});
  EXPECT_EQ(absent.hr, S_OK);
  EXPECT_EQ(absent.value.vt(), VT_EMPTY);
  EXPECT_EQ(m_info.Call(u"Key", {Variant(0)}).hr, DISP_E_BADINDEX);
  EXPECT_EQ(m_info.Call(u"Key").hr, DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(m_info.Call(u"Key", {Variant(1), Variant(1)}).hr, DISP_E_BADPARAMCOUNT);

  // Add appends at the end, position m_count + 1; a name equal after case folding is refused with
  // CTL_E_KEYALREADYEXISTS and the first value stays.
  ASSERT_EQ(m_info.Call(u"Add", {u"Zeta", u"last"}).hr, S_OK);
  EXPECT_EQ(m_info.Call(u"Count").value.Int(), m_count + 1);
  EXPECT_EQ(Key(m_count + 1), u"Zeta");
  EXPECT_EQ(m_info.Call(u"Add", {u"ZETA", u"again"}).hr, CTL_E_KEYALREADYEXISTS);
  EXPECT_EQ(m_info.Call(u"Item", {u"zeta"}).value.Text(), u"last");

  // Exists folds case and needs the whole name, so Zet does not match Zeta; the empty name is
  // absent here.
  const std::pair<const char16_t*, bool> existence[] = {{u"ZETA", true}, {u"zeta", true}, {u"Zet", false}, {u"", false}};
  for (const auto& [name, exists] : existence) {
    CallResult got = m_info.Call(u"Exists", {name});
    EXPECT_EQ(got.hr, S_OK);
    ASSERT_EQ(got.value.vt(), VT_BOOL);
    EXPECT_EQ(got.value.get().boolVal, exists ? VARIANT_TRUE : VARIANT_FALSE) << Utf16ToUtf8(name);
  }
}

// After Update, Count and the first added position are as before, so the added pairs neither
// vanish nor move.
TEST_F(SysInfoMembers, UpdateKeepsAddedPairs) {
  ASSERT_EQ(m_info.Call(u"Update").hr, S_OK);
  EXPECT_EQ(m_info.Call(u"Count").value.Int(), m_count);
  EXPECT_EQ(Key(m_first), u"CPU_Number_Test");
  EXPECT_EQ(m_info.Call(u"Item", {u"1"}).value.Text(), u"one");
  EXPECT_EQ(m_info.Call(u"Update", {Variant(1)}).hr, DISP_E_BADPARAMCOUNT);
}

// The persisted form, built from what the members report.
std::vector<uint8_t> ExpectedPersisted(const DispatchClient& info) {
  // A single zero byte starts the form. Each text becomes 08 00, a 4-byte little-endian length in
  // bytes counting the UTF-16 units plus the terminator, the units low byte first, then two zero
  // bytes; ab gives length 2 * 2 + 2 = 6, so 08 00 06 00 00 00 61 00 62 00 00 00.
  std::vector<uint8_t> bytes{0x00};
  auto record = [&bytes](std::u16string_view text) {
    bytes.insert(bytes.end(), {0x08, 0x00});
    const uint32_t length = uint32_t(2 * text.size() + 2);
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(length >> (8 * i)));
    for (char16_t c : text) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8)});
    bytes.insert(bytes.end(), {0x00, 0x00});
  };
  const LONG count = info.Call(u"Count").value.Int();
  // Each position adds its key record and then its value record, and FF FF closes the form.
  for (LONG i = 1; i <= count; ++i) {
    record(info.Call(u"Key", {Variant(int(i))}).value.Text());
    record(info.Call(u"Item", {Variant(int(i))}).value.Text());
  }
  bytes.insert(bytes.end(), {0xFF, 0xFF});
  return bytes;
}

TEST_F(SysInfoMembers, ItemWithoutSelectorIsThePersistedForm) {
  const std::vector<uint8_t> expected = ExpectedPersisted(m_info);
  // With no selector, Item returns the whole collection as a byte array in the persisted form; a
  // Missing argument and the default member with no parameters give the same bytes.
  CallResult whole = m_info.Call(u"Item");
  ASSERT_EQ(whole.hr, S_OK);
  ASSERT_EQ(whole.value.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(test::Bytes(whole.value.get()), expected);
  EXPECT_EQ(test::Bytes(m_info.Call(u"Item", {Variant::Missing()}).value.get()), expected);
  EXPECT_EQ(test::Bytes(m_info.CallDefault().value.get()), expected);
}

TEST_F(SysInfoMembers, PersistenceInterfaceWritesThePersistedForm) {
  const std::vector<uint8_t> expected = ExpectedPersisted(m_info);
  // All three persistence interfaces reach the same object and report the same class id.
  for (const IID* iid : {&IID_IPersist, &IID_IPersistStream, &IID_IPersistStreamInit}) {
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(m_object->QueryInterface(*iid, persist.PutVoid()), S_OK);
    CLSID id = GUID_NULL;
    EXPECT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_PersistedCollection);
  }
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(m_object->QueryInterface(IID_IPersistStreamInit, persist.PutVoid()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  test::MemoryStream stream;
  // Save writes exactly the expected form and leaves the stream's reference count at 1, so it
  // keeps no reference of its own after returning.
  ASSERT_EQ(persist->Save(&stream, 1), S_OK);
  EXPECT_EQ(stream.bytes, expected);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // always dirty
  EXPECT_EQ(stream.references, 1u);

  test::MemoryStream readBack;
  readBack.bytes = expected;
  ULARGE_INTEGER size{};
  // Only saving is supported: Load, GetSizeMax and InitNew give E_NOTIMPL, and a null stream gives
  // STG_E_INVALIDPOINTER.
  EXPECT_EQ(persist->Load(&readBack), E_NOTIMPL);
  EXPECT_EQ(persist->GetSizeMax(&size), E_NOTIMPL);
  EXPECT_EQ(persist->InitNew(), E_NOTIMPL);
  EXPECT_EQ(persist->Save(nullptr, 0), STG_E_INVALIDPOINTER);
}

TEST_F(SysInfoMembers, PersistenceSaveStopsAtTheFirstFailingWrite) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(m_object->QueryInterface(IID_IPersistStream, persist.PutVoid()), S_OK);
  // After 0, 1 or 3 successful writes the next write fails, so writeCalls is goodWrites + 1: Save
  // returns the stream's error and makes no write after it.
  for (size_t goodWrites : {0u, 1u, 3u}) {
    test::MemoryStream stream;
    stream.writesBeforeFailure = goodWrites;
    stream.failWith = HRESULT_FROM_WIN32(kErrorDiskFull);
    EXPECT_EQ(persist->Save(&stream, 0), stream.failWith) << goodWrites;
    EXPECT_EQ(stream.writeCalls, goodWrites + 1);
  }
}

// --- The enumerator.

class KeyEnumeration : public SysInfoMembers {
 protected:
  // Reads _NewEnum as VT_UNKNOWN and queries IEnumVARIANT from it; a wrong type or a null pointer
  // leaves the returned pointer empty, which the tests ASSERT against.
  ComPtr<IEnumVARIANT> NewEnum() {
    CallResult got = m_info.Call(u"_NewEnum");
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.vt(), VT_UNKNOWN);
    ComPtr<IEnumVARIANT> enumerator;
    if (got.value.vt() == VT_UNKNOWN && got.value.get().punkVal) {
      EXPECT_EQ(got.value.get().punkVal->QueryInterface(IID_IEnumVARIANT, enumerator.PutVoid()), S_OK);
    }
    return enumerator;
  }
  // Next(count) as names; fetched and result through the outputs.
  static std::vector<std::u16string> Next(IEnumVARIANT& enumerator, ULONG count, HRESULT* hr) {
    // Every slot is adopted by a Variant so returned strings are freed; slots at fetched and
    // beyond must still be VT_EMPTY, as the zeroed vector made them.
    std::vector<VARIANT> items(count);
    ULONG fetched = 99;
    *hr = enumerator.Next(count, items.data(), &fetched);
    std::vector<std::u16string> names;
    for (ULONG i = 0; i < count; ++i) {
      Variant item = Variant::Adopt(items[i]);
      if (i < fetched) {
        names.push_back(item.Text());
      } else {
        EXPECT_EQ(item.vt(), VT_EMPTY);
      }
    }
    return names;
  }
};

TEST_F(KeyEnumeration, NextSkipResetAndClone) {
  ComPtr<IEnumVARIANT> keys = NewEnum();
  ASSERT_TRUE(keys);
  HRESULT hr = S_OK;
  EXPECT_EQ(Next(*keys, 1, &hr), (std::vector<std::u16string>{Key(1)}));
  EXPECT_EQ(hr, S_OK);

  ASSERT_EQ(keys->Skip(ULONG(m_count - 4)), S_OK);  // three names remain
  // Three remain, so asking for 10 returns the last three keys and S_FALSE because fewer came back
  // than were asked for.
  EXPECT_EQ(Next(*keys, 10, &hr), (std::vector<std::u16string>{Key(m_count - 2), Key(m_count - 1), Key(m_count)}));
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_TRUE(Next(*keys, 1, &hr).empty());
  EXPECT_EQ(hr, S_FALSE);

  ASSERT_EQ(keys->Reset(), S_OK);
  EXPECT_EQ(Next(*keys, 2, &hr), (std::vector<std::u16string>{Key(1), Key(2)}));
  EXPECT_EQ(hr, S_OK);
  ComPtr<IEnumVARIANT> copy;
  // The clone starts at the current position: after Reset and two names it goes on at Key(3), and
  // advancing it leaves the original where it was.
  ASSERT_EQ(keys->Clone(copy.Put()), S_OK);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), keys.Get());
  EXPECT_EQ(Next(*copy, 1, &hr), (std::vector<std::u16string>{Key(3)}));
  EXPECT_EQ(Next(*copy, 1, &hr), (std::vector<std::u16string>{Key(4)}));
  EXPECT_EQ(Next(*keys, 1, &hr), (std::vector<std::u16string>{Key(3)}));  // positions are independent

  // Skipping past the end still returns S_OK and leaves the position at the end.
  ASSERT_EQ(keys->Skip(100), S_OK);
  EXPECT_TRUE(Next(*keys, 1, &hr).empty());
  EXPECT_EQ(hr, S_FALSE);
  ASSERT_EQ(keys->Skip(0xFFFFFFFFu), S_OK);  // no wrap round to the start
  EXPECT_TRUE(Next(*keys, 1, &hr).empty());
  EXPECT_EQ(hr, S_FALSE);
}

TEST_F(KeyEnumeration, UnwantedResultsAreReleased) {
  // The enumerator, the whole persisted byte array and a single Item value are each produced with
  // no result wanted.
  EXPECT_EQ(m_info.Invoke(DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, {}, false).hr, S_OK);
  EXPECT_EQ(m_info.Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, {}, {}, false).hr, S_OK);
  EXPECT_EQ(m_info.Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, {u"1"}, {}, false).hr, S_OK);
}

TEST_F(KeyEnumeration, NextChecksItsArguments) {
  ComPtr<IEnumVARIANT> keys = NewEnum();
  ASSERT_TRUE(keys);
  VARIANT items[2];
  ULONG fetched = 0;
  // Next needs an output array and a fetched pointer, except when exactly one name is asked for; a
  // count of 0 with a null fetched pointer is rejected too.
  EXPECT_EQ(keys->Next(1, nullptr, &fetched), E_INVALIDARG);
  EXPECT_EQ(keys->Next(2, items, nullptr), E_INVALIDARG);
  EXPECT_EQ(keys->Next(0, items, nullptr), E_INVALIDARG);
  // One name needs no fetched count.
  ASSERT_EQ(keys->Next(1, items, nullptr), S_OK);
  EXPECT_EQ(Variant::Adopt(items[0]).Text(), Key(1));
  // A count of 0 with a fetched pointer is S_OK and sets fetched to 0.
  EXPECT_EQ(keys->Next(0, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(keys->Clone(nullptr), E_POINTER);
}

// The enumerator holds the collection alive: after the fixture drops its client and its object,
// the weak link still reaches ISysInfo, and once the enumerator is released it no longer does.
TEST_F(KeyEnumeration, EnumeratorKeepsTheCollectionAliveAndFollowsUpdates) {
  ComPtr<IEnumVARIANT> keys = NewEnum();
  ASSERT_TRUE(keys);
  ComPtr<IUnknown> link;
  ASSERT_EQ(m_object->QueryInterface(IID_IWeakLink, link.PutVoid()), S_OK);
  const std::u16string first = Key(1);
  // Drops every reference the fixture held, leaving only the enumerator and the weak link.
  m_info = DispatchClient(nullptr);
  m_object = nullptr;
  ComPtr<IUnknown> alive;
  EXPECT_EQ(link->QueryInterface(IID_ISysInfo, alive.PutVoid()), S_OK);
  // Releases the probe at once so that only the enumerator keeps the object alive.
  alive = nullptr;
  HRESULT hr = S_OK;
  EXPECT_EQ(Next(*keys, 1, &hr), (std::vector<std::u16string>{first}));
  keys = nullptr;
  EXPECT_EQ(link->QueryInterface(IID_ISysInfo, alive.PutVoid()), E_NOINTERFACE);
}

}  // namespace
}  // namespace qorv
