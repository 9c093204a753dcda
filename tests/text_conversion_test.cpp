// 8-bit <-> wide text under the calling thread's code page.
#include <gtest/gtest.h>

#include <thread>

#include "objects/languages/language_choice.h"
#include "platform/text_conversion.h"

namespace qorv {
namespace {

TEST(TextConversion, CodePagesBothWays) {
  struct Case {
    UINT page;
    std::string bytes;
    std::u16string text;
  } const cases[] = {
      {0, "caf\xC3\xA9", u"caf\u00E9"},
      {65001, "\xE4\xB8\xAD", u"\u4E2D"},
      {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {936, "\xD6\xD0", u"\u4E2D"},
      {20127, "plain", u"plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_TRUE(IsKnownCodePage(c.page));
    EXPECT_EQ(MultiByteToWide(c.bytes, c.page), c.text);
    EXPECT_EQ(WideToMultiByte(c.text, c.page), c.bytes);
  }
}

TEST(TextConversion, WhatAPageCannotCarry) {
  // Characters outside the page become '?', bytes that are no text U+FFFD.
  EXPECT_EQ(WideToMultiByte(u"a\u4E2Db", 1252), "a?b");
  EXPECT_EQ(MultiByteToWide("a\x81 b", 932), u"a\uFFFD b");  // a lead byte without its trail byte
  EXPECT_EQ(MultiByteToWide("a\x81", 932), u"a\uFFFD");       // cut off at the end
  EXPECT_EQ(MultiByteToWide("a\xFF" "b", 0), u"a\uFFFDb");
  // A page nobody knows is read and written as UTF-8.
  EXPECT_FALSE(IsKnownCodePage(12345));
  EXPECT_EQ(MultiByteToWide("\xC3\xA9", 12345), u"\u00E9");
  EXPECT_EQ(WideToMultiByte(u"\u00E9", 12345), "\xC3\xA9");
}

TEST(TextConversion, FollowsTheCallingThreadsCodePage) {
  CLanguageChoice languages;
  languages.Languages()->AddLanguage(u"Fran\u00E7ais", 1252)->AddMessage(u"done", u"Termin\u00E9");
  languages.CopyLanguageNames();
  ASSERT_TRUE(languages.SelectLanguage(0));
  EXPECT_EQ(languages.LookupMessage("done"), "Termin\xC3\xA9");
  {
    CodePageScope western(1252);
    EXPECT_EQ(languages.LookupMessage("done"), "Termin\xE9");
    // Another thread keeps its own page.
    std::string elsewhere;
    std::thread([&] { elsewhere = languages.LookupMessage("done"); }).join();
    EXPECT_EQ(elsewhere, "Termin\xC3\xA9");
  }
  EXPECT_EQ(ThreadCodePage(), 0u);
  EXPECT_EQ(languages.LookupMessage("done"), "Termin\xC3\xA9");
}

TEST(CodePageScope, ZeroKeepsTheEnclosingPageAndScopesNest) {
  ASSERT_EQ(ThreadCodePage(), 0u);
  {
    CodePageScope utf8(65001);
    EXPECT_EQ(ThreadCodePage(), 65001u);
    {
      CodePageScope keep(0);
      EXPECT_EQ(ThreadCodePage(), 65001u);
      {
        CodePageScope western(1252);
        EXPECT_EQ(ThreadCodePage(), 1252u);
      }
      EXPECT_EQ(ThreadCodePage(), 65001u);
    }
    EXPECT_EQ(ThreadCodePage(), 65001u);
  }
  EXPECT_EQ(ThreadCodePage(), 0u);
}

}  // namespace
}  // namespace qorv
