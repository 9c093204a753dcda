/*
 * Tests CLanguageChoice, which holds a CMessageManager of languages, a copy of their names made
 * once, and the chosen language's index and message collection. SetUp loads three languages and
 * copies their names; the tests then select by index or by name and look texts up by UTF-8 or
 * UTF-16 name. A final test covers MakeMessageLookup, a callable that holds its own reference to
 * one collection and answers lookups from another thread.
 */
#include "objects/languages/language_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win32_error.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using Names = std::vector<std::u16string>;

constexpr std::string_view kLanguages =
    "[English:65001]\r\n"
    "done=Done\r\n"
    "file=File\r\n"
    "[Deutsch:1252]\r\n"
    "done=Fertig\r\n"
    "[Fran\xC3\xA7" "ais:1252]\r\n"
    "done=Termin\xC3\xA9\r\n";

class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name list is copied once, here, after loading; later changes to the manager do not reach
    // it, as NamesStayFixedAfterLoading shows.
    ASSERT_TRUE(choice.Languages()->LoadBytes(kLanguages));
    choice.CopyLanguageNames();
  }
  CLanguageChoice choice;
};

TEST_F(LanguageChoiceTest, NothingIsCurrentAtFirst) {
  // Names come in folded order, so Deutsch is index 0, English 1 and Français 2, the indices every
  // test here uses.
  EXPECT_EQ(choice.LanguageNames(), (Names{u"Deutsch", u"English", u"Fran\u00E7ais"}));
  EXPECT_EQ(choice.CurrentIndex(), -1);
  EXPECT_EQ(choice.CurrentMessages(), nullptr);
  EXPECT_EQ(choice.LookupMessage("done"), "");
  EXPECT_EQ(choice.CurrentLanguageName(), "");
}

TEST_F(LanguageChoiceTest, SelectLanguageByIndex) {
  ASSERT_TRUE(choice.SelectLanguage(2));
  EXPECT_EQ(choice.CurrentIndex(), 2);
  // The name matches without regard to ASCII case, and the text comes back as UTF-8.
  EXPECT_EQ(choice.LookupMessage("DONE"), "Termin\xC3\xA9");
  EXPECT_EQ(choice.LookupMessage(u"done"), "Termin\xC3\xA9");
  EXPECT_EQ(choice.LookupMessage("file"), "");  // absent in this language
  EXPECT_EQ(choice.CurrentLanguageName(), "Fran\xC3\xA7" "ais");

  ASSERT_TRUE(choice.SelectLanguage(1));
  EXPECT_EQ(choice.LookupMessage("file"), "File");
}

TEST_F(LanguageChoiceTest, IndexOutOfRangeClearsTheChoiceAndFails) {
  // All three indices fall outside the three names. Language 0 is chosen first each time, so the
  // clearing to -1 and to no collection is visible.
  for (const int index : {3, -1, 1000}) {
    ASSERT_TRUE(choice.SelectLanguage(0).ok());
    ASSERT_EQ(choice.LookupMessage("done"), "Fertig");
    const Status status = choice.SelectLanguage(index);
    EXPECT_EQ(status.error, kErrorInvalidParameter) << index;
    EXPECT_NE(status.message.find("language index " + std::to_string(index) + " is out of range"), std::string::npos)
        << status.message;
    EXPECT_EQ(choice.CurrentMessages(), nullptr) << index;
    EXPECT_EQ(choice.CurrentIndex(), -1) << index;
    EXPECT_EQ(choice.LookupMessage("done"), "") << index;
  }
}

TEST_F(LanguageChoiceTest, SelectByProfileNameIgnoresAsciiCase) {
  // Case is ignored only for ASCII letters, so "ENGLISH" finds index 1 and the mixed-case Français
  // name finds index 2.
  EXPECT_TRUE(choice.SelectLanguageByName(std::string_view("ENGLISH")));
  EXPECT_EQ(choice.CurrentIndex(), 1);
  EXPECT_TRUE(choice.SelectLanguageByName(std::string_view("fran\xC3\xA7" "AIS")));
  EXPECT_EQ(choice.CurrentIndex(), 2);

  // No match changes nothing; a non-ASCII letter of another case is no match.
  EXPECT_FALSE(choice.SelectLanguageByName(std::string_view("FRAN\xC3\x87" "AIS")));
  // An empty name and a mere prefix match nothing, and the current index stays at 2.
  EXPECT_FALSE(choice.SelectLanguageByName(std::string_view("")));
  EXPECT_FALSE(choice.SelectLanguageByName(std::string_view("Eng")));
  EXPECT_EQ(choice.CurrentIndex(), 2);
}

TEST_F(LanguageChoiceTest, NamesStayFixedAfterLoading) {
  ASSERT_TRUE(choice.SelectLanguage(0));
  // AddLanguage replaces the Deutsch collection in the manager. The choice still holds the one it
  // selected at index 0, whose code page is 1252.
  choice.Languages()->AddLanguage(u"Deutsch", 1);  // replaced by automation
  choice.Languages()->RemoveLanguage(u"English");
  choice.Languages()->AddLanguage(u"Added");

  EXPECT_EQ(choice.LanguageNames(), (Names{u"Deutsch", u"English", u"Fran\u00E7ais"}));
  // The current language keeps its collection alive.
  EXPECT_EQ(choice.LookupMessage("done"), "Fertig");
  EXPECT_EQ(choice.CurrentMessages()->CodePage(), 1252);

  // A name that has left the collection selects no texts.
  // The index is still in range, so that is no failure.
  EXPECT_TRUE(choice.SelectLanguage(1));
  EXPECT_EQ(choice.CurrentIndex(), 1);
  EXPECT_EQ(choice.CurrentMessages(), nullptr);
  EXPECT_EQ(choice.LookupMessage("done"), "");
}

TEST(LanguageChoice, LoadLanguageFile) {
  test::TempDir dir;
  dir.WriteFile("qorv.lng", std::string(kLanguages));
  CLanguageChoice choice;
  ASSERT_TRUE(choice.LoadLanguageFile(dir / "qorv.lng"));
  EXPECT_EQ(choice.LanguageNames().size(), 3u);

  CLanguageChoice missing;
  const Status status = missing.LoadLanguageFile(dir / "absent.lng");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.path, dir / "absent.lng");
  EXPECT_TRUE(missing.LanguageNames().empty());
}

TEST(MessageLookup, WorksFromAnotherThreadAndKeepsTheLanguage) {
  // After Reset only the lookup holds the collection. The worker thread still finds the name in
  // any case, and both an absent name and a null name give an empty string, as does a lookup made
  // from a null collection.
  auto messages = CMessageColl::Create(u"Deutsch", 1252);
  messages->AddMessage(u"optCancel", u"Abgebrochen");
  auto lookup = MakeMessageLookup(messages);
  messages.Reset();  // the lookup holds its own reference

  std::string found, absent, nullName;
  std::thread worker([&] {
    found = lookup("OPTCANCEL");
    absent = lookup("done");
    nullName = lookup(nullptr);
  });
  worker.join();
  EXPECT_EQ(found, "Abgebrochen");
  EXPECT_EQ(absent, "");
  EXPECT_EQ(nullName, "");
  EXPECT_EQ(MakeMessageLookup(nullptr)("done"), "");
}

}  // namespace
}  // namespace qorv
