/*
 * Tests CMessageColl, a collection of message texts with a language name and code page fixed at
 * creation. Names match after folding only ASCII A-Z, and Names and Messages list entries in that
 * folded order. FormatMessage looks a text up and fills its %1 to %8 placeholders through
 * ExpandMessagePlaceholders, whose rules the case table traces. The last test has one thread
 * reading while another adds, replaces and removes entries.
 */
#include "objects/languages/message_coll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "objects/languages/message_format.h"

namespace qorv {
namespace {

using Names = std::vector<std::u16string>;

TEST(MessageColl, LookupFoldsOnlyAsciiLetters) {
  auto messages = CMessageColl::Create(u"English", 65001);
  messages->AddMessage(u"Starting", u"Build started");
  messages->AddMessage(u"\u00C4nderung", u"upper umlaut");

  // Every mix of case finds the same entry; the streamed size only tells the failing case apart.
  for (const auto* name : {u"Starting", u"starting", u"STARTING", u"sTaRtInG"})
    EXPECT_EQ(messages->Lookup(name), u"Build started") << std::u16string(name).size();
  EXPECT_EQ(messages->GetMessage(u"STARTING"), u"Build started");
  // U+00E4 is the lower case of U+00C4, but only A-Z fold.
  EXPECT_EQ(messages->Lookup(u"\u00E4nderung"), u"");
  // The upper-case name with A-Z folded matches the stored upper-case umlaut name; prefixes and
  // longer names do not match.
  EXPECT_EQ(messages->Lookup(u"\u00C4NDERUNG"), u"upper umlaut");
  EXPECT_EQ(messages->Lookup(u"Start"), u"");
  EXPECT_EQ(messages->Lookup(u"Startingx"), u"");
}

TEST(MessageColl, AddingAnExistingNameReplacesOnlyTheText) {
  auto messages = CMessageColl::Create();
  messages->AddMessage(u"done", u"Done");
  // "Done" folds to the stored "done", so the count stays 1, the first spelling stays, and only
  // the text changes.
  messages->AddMessage(u"Done", u"x");

  EXPECT_EQ(messages->Count(), 1u);
  EXPECT_EQ(messages->Names(), Names{u"done"});
  EXPECT_EQ(messages->GetMessage(u"DONE"), u"x");
}

TEST(MessageColl, EmptyNamesAndTextsAreMessages) {
  auto messages = CMessageColl::Create();
  // An empty name is an ordinary key and sorts before every other name; an empty text is stored
  // and listed too.
  messages->AddMessage(u"", u"nameless");
  messages->AddMessage(u"blank", u"");
  EXPECT_EQ(messages->Count(), 2u);
  EXPECT_EQ(messages->Lookup(u""), u"nameless");
  EXPECT_EQ(messages->Names(), (Names{u"", u"blank"}));
  EXPECT_EQ(messages->Messages(), (Names{u"nameless", u""}));
}

TEST(MessageColl, NamesAndMessagesFollowTheFoldedOrder) {
  auto messages = CMessageColl::Create();
  EXPECT_TRUE(messages->Names().empty());
  EXPECT_TRUE(messages->Messages().empty());

  messages->AddMessage(u"b", u"2");
  messages->AddMessage(u"A", u"1");
  messages->AddMessage(u"c", u"3");
  // '_' (0x5F) lies between 'A' (0x41) and 'a' (0x61): it sorts first only
  // when the letters are folded.
  messages->AddMessage(u"_", u"4");
  messages->AddMessage(u"ab", u"5");  // a proper prefix sorts first

  EXPECT_EQ(messages->Names(), (Names{u"_", u"A", u"ab", u"b", u"c"}));
  // Messages lists the texts in the same order as Names, so the two vectors line up index by
  // index.
  EXPECT_EQ(messages->Messages(), (Names{u"4", u"1", u"5", u"2", u"3"}));
}

TEST(MessageColl, RemoveMessage) {
  auto messages = CMessageColl::Create();
  messages->AddMessage(u"file", u"File");
  messages->AddMessage(u"Folder", u"Folder");

  messages->RemoveMessage(u"absent");
  EXPECT_EQ(messages->Count(), 2u);
  messages->RemoveMessage(u"FILE");
  EXPECT_EQ(messages->Count(), 1u);
  EXPECT_EQ(messages->Lookup(u"file"), u"");
  EXPECT_EQ(messages->Lookup(u"folder"), u"Folder");
}

TEST(MessageColl, LanguageAndCodePageAreFixedAtCreation) {
  // A code page of -1 is stored as given; with no arguments the language is empty and the code
  // page 0.
  const auto created = CMessageColl::Create(u"Russian", -1);
  EXPECT_EQ(created->Language(), u"Russian");
  EXPECT_EQ(created->CodePage(), -1);
  const auto fresh = CMessageColl::Create();
  EXPECT_EQ(fresh->Language(), u"");
  EXPECT_EQ(fresh->CodePage(), 0);
  EXPECT_EQ(fresh->Count(), 0u);
}

TEST(MessageColl, FormatMessageExpandsPlaceholders) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> args;
    std::u16string expected;
  };
  // Traced: a %n with no argument expands to nothing, "%%" gives one '%', and a '%' at the end is
  // dropped. After '%', an unknown letter stays without the '%'. %s, %S and %0 all take the first
  // argument. %9 lies outside 1 to 8 and keeps only its digit. In "%%%2", "%%" gives '%' and then
  // %2 gives b.
  const Case cases[] = {
      {u"%1 of %2 (%3%%)", {u"3", u"7"}, u"3 of 7 (%)"},
      {u"100%", {}, u"100"},
      {u"a%zb", {}, u"azb"},
      {u"%s/%0/%1", {u"p"}, u"p/p/p"},
      {u"%S!", {u"p"}, u"p!"},
      {u"%9", {u"p"}, u"9"},
      {u"%8%7%1", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"}, u"871"},
      {u"%1%1%1", {u"ab"}, u"ababab"},
      {u"%%%", {}, u"%"},
      {u"%%1", {u"x"}, u"%1"},
      {u"%x", {}, u"x"},
      {u"%%%2", {u"a", u"b"}, u"%b"},
      {u"no placeholders", {u"a"}, u"no placeholders"},
      {u"", {u"a"}, u""},
      // Arguments are taken whole, NUL characters included.
      {u"[%1]", {std::u16string(u"a\0b", 3)}, std::u16string(u"[a\0b]", 5)},
  };
  for (const Case& c : cases) {
    auto messages = CMessageColl::Create();
    messages->AddMessage(u"Msg", c.text);
    // Unset slots stay empty views, so a placeholder past the given arguments expands to nothing.
    std::u16string_view a[8];
    for (size_t i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
    EXPECT_EQ(messages->FormatMessage(u"msg", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), c.expected)
        << "text size " << c.text.size();
  }
}

TEST(MessageColl, FormatMessageOfAnAbsentNameIsEmpty) {
  auto messages = CMessageColl::Create();
  messages->AddMessage(u"present", u"%1");
  EXPECT_EQ(messages->FormatMessage(u"absent", u"a", u"b", u"c"), u"");
}

TEST(MessageColl, ExpansionDoesNotReadPastTheText) {
  // The '%' at the end must stop the scan, not look one unit further.
  const std::u16string buffer = u"ab%1";
  // The view is "ab%"; the '1' right after it lies in the buffer, and "ab" proves the scan stopped
  // at the view's end.
  EXPECT_EQ(ExpandMessagePlaceholders(std::u16string_view(buffer).substr(0, 3), {u"X"}), u"ab");
}

// The reader must only ever see one of the two whole texts while the writer replaces "file" 2000
// times and adds and removes other names, letters 13 apart, around it.
TEST(MessageColl, LookupsAndChangesFromTwoThreads) {
  const auto messages = CMessageColl::Create(u"English", 65001);
  messages->AddMessage(u"file", u"File");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};

  std::thread reader([&] {
    while (!stop) {
      const std::u16string text = messages->Lookup(u"FILE");
      if (text != u"File" && text != u"Datei") ++wrong;
    }
  });
  for (int round = 0; round < 2000; ++round) {
    messages->AddMessage(u"file", round % 2 ? u"Datei" : u"File");
    messages->AddMessage(u"temp" + std::u16string(1, char16_t(u'a' + round % 26)), u"t");
    messages->RemoveMessage(u"temp" + std::u16string(1, char16_t(u'a' + (round + 13) % 26)));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace qorv
