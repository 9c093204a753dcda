/*
 * Tests the language-file layer. ParseLanguageLine reads "[name:codepage]" headers, and
 * "name=text" lines with backslash escapes fill the current section. CMessageManager keeps one
 * CMessageColl per case-blind language name, loads bytes, files or COM streams, replacing its
 * languages, and saves the same format. Hostile input must stop with an error number and the line.
 * Last, a regex scan of the source tree gathers the message names the code asks for and checks the
 * shipped language file against them.
 */
#include "objects/languages/message_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "platform/com/variant_holder.h"
#include "objects/languages/language_file.h"
#include "platform/win32_error.h"
#include "support/memory_stream.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using Names = std::vector<std::u16string>;

// CopyNames appends, so starting from an empty vector yields just the manager's names.
Names LanguageNames(const ComPtr<CMessageManager>& manager) {
  Names names;
  manager->CopyNames(names);
  return names;
}

TEST(LanguageFile, LineEndFormsAndByteOrderMarkLoadAlike) {
  const char* ends[] = {"\r", "\n", "\r\n", "\n\r"};
  for (const char* end : ends) {
    for (const bool bom : {false, true}) {
      const std::string e = end;
      const std::string bytes = std::string(bom ? "\xEF\xBB\xBF" : "") + "[English:1252]" + e + "done=Done" + e +
                                e + "file=File" + e + "[Deutsch:850]" + e + "done=Fertig";  // no final line end
      auto manager = CMessageManager::Create();
      ASSERT_TRUE(manager->LoadBytes(bytes));
      EXPECT_EQ(LanguageNames(manager), (Names{u"Deutsch", u"English"})) << bom << int(end[0]);
      const auto english = manager->Find(u"english");
      ASSERT_TRUE(english);
      EXPECT_EQ(english->Names(), (Names{u"done", u"file"}));
      EXPECT_EQ(manager->Find(u"DEUTSCH")->Lookup(u"done"), u"Fertig");
    }
  }
}

TEST(LanguageFile, ByteOrderMarkCountsOnlyOnTheFirstLine) {
  auto manager = CMessageManager::Create();
  // The mark sits on the second line, so it is part of that line's text, the header is not
  // recognised, and no language is made.
  ASSERT_TRUE(manager->LoadBytes("\r\n\xEF\xBB\xBF[English:1]\r\na=b\r\n"));
  EXPECT_EQ(manager->Count(), 0u);
}

TEST(LanguageFile, SectionHeaders) {
  struct Case {
    std::string header;
    bool valid;
    std::u16string name;
    int32_t codePage;
  };
  // The code page is an optional sign and digits after blanks, read up to the first other
  // character. "abc" and "- 5" give 0, "+12abc" gives 12 and "7 9" gives 7. Overflow clamps to the
  // int32 bounds. The name ends at the first colon, so "b:3" gives 0. A missing colon, a blank
  // name or a missing bracket makes no header.
  const Case cases[] = {
      {"[ English : 1252 ]", true, u"English", 1252},
      {"\t[English:1252]  ", true, u"English", 1252},
      {"[Chinese:abc]", true, u"Chinese", 0},
      {"[Russian:-1]", true, u"Russian", -1},
      {"[x:+12abc]", true, u"x", 12},
      {"[x:\t 7 9]", true, u"x", 7},
      {"[x:- 5]", true, u"x", 0},
      {"[x:]", true, u"x", 0},
      {"[x:99999999999]", true, u"x", INT32_MAX},
      {"[x:-99999999999]", true, u"x", INT32_MIN},
      {"[x:-2147483648]", true, u"x", INT32_MIN},
      {"[a:b:3]", true, u"a", 0},
      {"[a b:3]", true, u"a b", 3},
      {"[\xE7\xAE\x80\xE4\xBD\x93:936]", true, u"\u7B80\u4F53", 936},
      {"[Deutsch]", false, u"", 0},
      {"[:850]", false, u"", 0},
      {"[ \t:850]", false, u"", 0},
      {"[]", false, u"", 0},
      {"[x:1", false, u"", 0},
      {"x:1]", false, u"", 0},
  };
  for (const Case& c : cases) {
    const LanguageLine line = ParseLanguageLine(c.header);
    EXPECT_EQ(line.kind == LanguageLine::Kind::kHeader, c.valid) << c.header;
    if (!c.valid) continue;
    EXPECT_EQ(line.name, c.name) << c.header;
    EXPECT_EQ(line.codePage, c.codePage) << c.header;
  }
}

TEST(LanguageFile, InvalidHeadersLeaveThePreviousSectionCurrent) {
  auto manager = CMessageManager::Create();
  // Lines before the first valid header, and those after "[Deutsch]", are dropped. The later
  // invalid headers leave English current, so b and c join it. "[x=y]" counts as a failed header,
  // not an entry. "[unterminated=4" lacks the closing bracket and becomes a message whose name
  // starts with '['.
  ASSERT_TRUE(manager->LoadBytes(
      "before=ignored\r\n"
      "[Deutsch]\r\n"
      "nowhere=ignored\r\n"
      "[English:1]\r\n"
      "a=1\r\n"
      "[Deutsch]\r\n"
      "b=2\r\n"
      "[:850]\r\n"
      "c=3\r\n"
      "[x=y]\r\n"
      "[unterminated=4\r\n"));
  EXPECT_EQ(LanguageNames(manager), Names{u"English"});
  EXPECT_EQ(manager->Find(u"English")->Names(), (Names{u"[unterminated", u"a", u"b", u"c"}));
}

TEST(LanguageFile, RepeatedSectionReplacesTheEarlierLanguage) {
  auto manager = CMessageManager::Create();
  ASSERT_TRUE(manager->LoadBytes("[English:1]\na=1\nb=1\n[ENGLISH:2]\nb=2\n"));
  EXPECT_EQ(manager->Count(), 1u);
  // The map keeps the name first entered; the collection has its own.
  EXPECT_EQ(LanguageNames(manager), Names{u"English"});
  const auto english = manager->Find(u"english");
  EXPECT_EQ(english->Language(), u"ENGLISH");
  EXPECT_EQ(english->CodePage(), 2);
  EXPECT_EQ(english->Names(), Names{u"b"});
  EXPECT_EQ(english->Lookup(u"b"), u"2");
  // The saved header takes the collection's spelling ENGLISH, not the spelling the map lists.
  EXPECT_EQ(manager->SaveBytes(), "[ENGLISH:2]\r\nb=2\r\n\r\n");
}

TEST(LanguageFile, MessageEntries) {
  auto manager = CMessageManager::Create();
  ASSERT_TRUE(manager->LoadBytes(
      "[English:1]\n"
      "Starting =  Build started  \n"
      "key=\n"
      "=value\n"
      " \t= value\n"
      "no equals sign\n"
      "a=b=c\n"
      "done=first\n"
      "DONE=second\n"
      "esc=a\\nb\\\\c\\td\\x\n"
      "tail=end\\\n"
      "cr=x\\ry\n"
      "wide=\xE5\xAE\x8C\xE6\x88\x90\n"
      "dropped=a\\\xF0\x9F\x98\x80" "b\n"));
  const auto english = manager->Find(u"English");
  ASSERT_TRUE(english);
  EXPECT_EQ(english->Names(), (Names{u"a", u"cr", u"done", u"dropped", u"esc", u"key", u"Starting", u"tail", u"wide"}));
  EXPECT_EQ(english->Lookup(u"starting"), u"Build started");
  EXPECT_EQ(english->Lookup(u"key"), u"");
  EXPECT_EQ(english->Lookup(u"a"), u"b=c");
  EXPECT_EQ(english->Lookup(u"done"), u"second");
  EXPECT_EQ(english->Lookup(u"esc"), u"a\nb\\c\td");
  EXPECT_EQ(english->Lookup(u"tail"), u"end");
  EXPECT_EQ(english->Lookup(u"cr"), u"x\ry");
  EXPECT_EQ(english->Lookup(u"wide"), u"\u5B8C\u6210");
  // An unknown escape drops the whole character, never half a surrogate pair.
  EXPECT_EQ(english->Lookup(u"dropped"), u"ab");
}

TEST(LanguageFile, SaveWritesTheFileFormat) {
  auto manager = CMessageManager::Create();
  // The save writes each header with CRLF and the messages in folded order. Backslash, LF and CR
  // are escaped while the tab stays raw, and every section, the empty Russian one too, ends with a
  // blank line.
  const auto english = manager->AddLanguage(u"English", 65001);
  english->AddMessage(u"esc", u"a\nb\\c\td\r");
  english->AddMessage(u"Done", u"Done");
  manager->AddLanguage(u"Russian", -1);
  manager->AddLanguage(u"\u7B80\u4F53", 936)->AddMessage(u"ok", u"\u786E\u5B9A");

  EXPECT_EQ(manager->SaveBytes(),
            "[English:65001]\r\n"
            "Done=Done\r\n"
            "esc=a\\nb\\\\c\td\\r\r\n"
            "\r\n"
            "[Russian:-1]\r\n"
            "\r\n"
            "[\xE7\xAE\x80\xE4\xBD\x93:936]\r\n"
            "ok=\xE7\xA1\xAE\xE5\xAE\x9A\r\n"
            "\r\n");
  // A manager without languages saves no bytes at all.
  EXPECT_EQ(CMessageManager::Create()->SaveBytes(), "");
}

TEST(LanguageFile, SaveThenLoadKeepsWhatTheFormatCarries) {
  auto original = CMessageManager::Create();
  const auto english = original->AddLanguage(u"English", 1252);
  // The texts cover what must survive a save and reload: empty text, backslashes before n and at
  // the end, a real line break, '%', brackets, a character outside the BMP, and an inner " = ".
  const std::vector<std::pair<std::u16string, std::u16string>> messages = {
      {u"plain", u"Build started"}, {u"empty", u""},          {u"escapes", u"\\n is not\na line\r\tend\\"},
      {u"percent", u"%1 of %2"},    {u"bracket", u"[x:1]"},   {u"wide", u"\u00C4 \U0001F600 \u4E2D"},
      {u"inner", u"a = b"},         {u"Mixed", u"Case"},
  };
  for (const auto& [name, text] : messages) english->AddMessage(name, text);
  original->AddLanguage(u"Russian", -1)->AddMessage(u"x", u"y");

  auto copy = CMessageManager::Create();
  ASSERT_TRUE(copy->LoadBytes(original->SaveBytes()));
  EXPECT_EQ(LanguageNames(copy), LanguageNames(original));
  const auto loaded = copy->Find(u"English");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->CodePage(), 1252);
  EXPECT_EQ(loaded->Names(), english->Names());
  EXPECT_EQ(loaded->Messages(), english->Messages());
  EXPECT_EQ(copy->Find(u"russian")->CodePage(), -1);
  EXPECT_EQ(copy->SaveBytes(), original->SaveBytes());
}

TEST(LanguageFile, WhatTheFormatCannotCarry) {
  // These two names cannot survive the save: "a=b" splits at its first '=' on reading, giving name
  // a and text "b=1", and the padding of both name and text is trimmed away.
  auto original = CMessageManager::Create();
  const auto english = original->AddLanguage(u"English", 1);
  english->AddMessage(u"a=b", u"1");
  english->AddMessage(u" padded ", u" text ");
  auto copy = CMessageManager::Create();
  ASSERT_TRUE(copy->LoadBytes(original->SaveBytes()));
  EXPECT_EQ(copy->Find(u"English")->Names(), (Names{u"a", u"padded"}));
  EXPECT_EQ(copy->Find(u"English")->Lookup(u"a"), u"b=1");
  EXPECT_EQ(copy->Find(u"English")->Lookup(u"padded"), u"text");
}

TEST(MessageManager, AddFindAndRemoveLanguages) {
  auto manager = CMessageManager::Create();
  const auto first = manager->AddLanguage(u"English", 1);
  first->AddMessage(u"done", u"Done");
  EXPECT_EQ(manager->Find(u"ENGLISH"), first);
  EXPECT_EQ(manager->Find(u"Engl"), nullptr);

  // A name equal after folding replaces the collection with an empty one of code page 2, while the
  // old pointer keeps its texts.
  const auto second = manager->AddLanguage(u"english", 2);
  EXPECT_EQ(manager->Count(), 1u);
  EXPECT_EQ(manager->Find(u"English"), second);
  EXPECT_EQ(second->Count(), 0u);
  // A holder of the replaced collection still has it.
  EXPECT_EQ(first->Lookup(u"done"), u"Done");

  manager->AddLanguage(u"Deutsch");
  // Languages returns the collections in folded-name order, so deutsch comes before English.
  EXPECT_EQ(manager->Languages(), (std::vector<ComPtr<CMessageColl>>{manager->Find(u"deutsch"), second}));
  EXPECT_EQ(manager->Find(u"Deutsch")->CodePage(), 0);

  manager->RemoveLanguage(u"absent");
  EXPECT_EQ(manager->Count(), 2u);
  manager->RemoveLanguage(u"DEUTSCH");
  EXPECT_EQ(LanguageNames(manager), Names{u"English"});
}

TEST(MessageManager, CopyNamesAppends) {
  auto manager = CMessageManager::Create();
  manager->AddLanguage(u"b");
  manager->AddLanguage(u"A");
  Names names = {u"kept"};
  manager->CopyNames(names);
  // The entry already in the vector stays first, and the appended names follow in folded order: A,
  // then b.
  EXPECT_EQ(names, (Names{u"kept", u"A", u"b"}));
}

TEST(MessageManager, LoadReplacesEveryLanguage) {
  auto manager = CMessageManager::Create();
  manager->AddLanguage(u"Old");
  // Loading drops every earlier language, even one the bytes never mention.
  ASSERT_TRUE(manager->LoadBytes("[New:1]\r\n"));
  EXPECT_EQ(LanguageNames(manager), Names{u"New"});
  // Bytes with no section leave the collection empty.
  ASSERT_TRUE(manager->LoadBytes("just some text\r\n"));
  EXPECT_EQ(manager->Count(), 0u);
}

// Files a loader must stop at, with the error number and a text naming the
// line, before they fill the memory or wait forever.
TEST(MessageManager, HostileLanguageFilesAreRefusedWithTheLine) {
  std::string manySections;
  for (int i = 0; i < 1001; ++i) manySections += "[L" + std::to_string(i) + ":65001]\ndone=x\n";
  std::string utf16 = "\xFF\xFE";
  // Each ASCII byte followed by a zero byte is UTF-16 little-endian; the FF FE pair in front is
  // its mark.
  for (const char c : std::string("[English:65001]\r\ndone=Done\r\n")) utf16 += std::string{c, '\0'};
  struct Case {
    const char* what;
    std::function<void(test::TempDir&, const std::string&)> make;
    uint32_t error;      // 0: it loads
    std::string text;    // a part of the status text
    size_t languages;    // what the collection holds afterwards
    bool oldStays;       // refused at the first line or before: the old languages stay
  } const cases[] = {
      {"a line of 1 MiB and one byte",
       [](test::TempDir&, const std::string& p) { test::WriteFileBytes(p, "[E:1]\ndone=" + std::string((1 << 20) - 4, 'x') + "\n"); },
       kErrorInvalidData, ": line 2 is longer than 1 MiB", 1, false},
      {"a line of 1 MiB", [](test::TempDir&, const std::string& p) {
         test::WriteFileBytes(p, "[E:1]\ndone=" + std::string((1 << 20) - 5, 'x') + "\n"); }, 0, "", 1, false},
      {"1001 languages", [&](test::TempDir&, const std::string& p) { test::WriteFileBytes(p, manySections); },
       kErrorInvalidData, ": line 2001 starts a language beyond the 1000", 1000, false},
      {"1000 languages", [&](test::TempDir&, const std::string& p) {
         // Cutting before "[L1000:" keeps sections L0 to L999, exactly the limit.
         test::WriteFileBytes(p, manySections.substr(0, manySections.find("[L1000:"))); }, 0, "", 1000, false},
      {"UTF-16 with its mark", [&](test::TempDir&, const std::string& p) { test::WriteFileBytes(p, utf16); },
       kErrorInvalidData, ": the file is UTF-16, not UTF-8", 1, true},
      {"UTF-16 without a mark", [&](test::TempDir&, const std::string& p) { test::WriteFileBytes(p, utf16.substr(2)); },
       kErrorInvalidData, ": line 1 holds a zero byte: the file is not UTF-8", 1, true},
      {"a pipe without a writer", [](test::TempDir&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       kErrorOpenFailed, ": not a regular file (a pipe, socket or device)", 1, true},
      {"a folder", [](test::TempDir&, const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
       kErrorAccessDenied, "", 1, true},
  };
  // Each case starts from a manager holding "Old", so whether the load replaced the languages
  // shows in Find.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir / "in.lng";
    c.make(dir, path);
    auto manager = CMessageManager::Create();
    manager->AddLanguage(u"Old");
    const Status status = manager->Load(path);
    EXPECT_EQ(status.error, c.error) << status.Describe();
    // The described status must hold the path directly followed by the case's text.
    EXPECT_NE(status.Describe().find(path + c.text), std::string::npos) << status.Describe();
    EXPECT_EQ(manager->Count(), c.languages);
    EXPECT_EQ(bool(manager->Find(u"Old")), c.oldStays);
  }
}

TEST(MessageManager, UnopenableFileLeavesTheLanguagesAlone) {
  test::TempDir dir;
  auto manager = CMessageManager::Create();
  manager->AddLanguage(u"English")->AddMessage(u"done", u"Done");

  const std::string missing = dir / "missing.lng";
  // An open failure leaves the earlier languages and texts untouched and reports file-not-found
  // with the path.
  const Status status = manager->Load(missing);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error, uint32_t(kErrorFileNotFound));
  EXPECT_EQ(status.path, missing);
  EXPECT_NE(status.Describe().find(missing), std::string::npos);
  EXPECT_EQ(manager->Find(u"English")->Lookup(u"done"), u"Done");

  // A folder fails too, and the single language stays.
  EXPECT_FALSE(manager->Load(dir.Path()));  // a folder is no language file
  EXPECT_EQ(manager->Count(), 1u);
}

// Hands out a few lines, then fails like a disk read error.
class FailingStream : public test::MemoryStream {
 public:
  // At the end of the bytes this returns a read fault instead of reporting end of data, so Load
  // fails only after every line has been read.
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (position == bytes.size()) return HRESULT_FROM_WIN32(kErrorReadFault);
    return MemoryStream::Read(data, size, read);
  }
};

TEST(MessageManager, ReadErrorKeepsWhatWasRead) {
  auto manager = CMessageManager::Create();
  manager->AddLanguage(u"Old");
  FailingStream source;
  const std::string text = "[English:1]\r\ndone=Done\r\n[Deutsch:2]\r\ndone=Fertig\r\n";
  source.bytes.assign(text.begin(), text.end());
  CVariant argument;
  argument.vt = VT_UNKNOWN;
  argument.punkVal = &source;
  // AddRef gives the variant its own reference to the stream on the stack.
  source.AddRef();
  // The read error comes back as Load's result, yet both sections read before it replace "Old" and
  // keep their texts.
  EXPECT_EQ(manager->Load(argument), HRESULT_FROM_WIN32(kErrorReadFault));
  EXPECT_EQ(LanguageNames(manager), (Names{u"Deutsch", u"English"}));
  EXPECT_EQ(manager->Find(u"Deutsch")->Lookup(u"done"), u"Fertig");
}

TEST(MessageManager, LoadAndSaveFiles) {
  test::TempDir dir;
  // A file bigger than one read chunk, with mixed line ends.
  std::string bytes = "\xEF\xBB\xBF[English:65001]\n";
  // 5000 CRLF lines run past one read chunk; the English header line ends in a bare LF.
  for (int i = 0; i < 5000; ++i) bytes += "message" + std::to_string(i) + " = text number " + std::to_string(i) + "\r\n";
  // The Deutsch header ends in LF followed by CR, and the last line has no line end.
  bytes += "[Deutsch:1252]\n\rdone=Fertig";
  dir.WriteFile("in.lng", bytes);

  auto manager = CMessageManager::Create();
  ASSERT_TRUE(manager->Load(dir / "in.lng"));
  EXPECT_EQ(manager->Find(u"English")->Count(), 5000u);
  EXPECT_EQ(manager->Find(u"English")->Lookup(u"MESSAGE4999"), u"text number 4999");
  EXPECT_EQ(manager->Find(u"Deutsch")->Lookup(u"done"), u"Fertig");

  // The file written must equal SaveBytes, carry no byte-order mark, and leave no temporary next
  // to it.
  ASSERT_TRUE(manager->Save(dir / "out.lng"));
  const std::string saved = test::ReadFileBytes(dir / "out.lng");
  EXPECT_EQ(saved, manager->SaveBytes());
  EXPECT_FALSE(saved.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(test::ListFolder(dir.Path()), "in.lng out.lng");  // no temporary file left

  // Saving into a missing folder fails with the full path and a nonzero error.
  const Status failed = manager->Save(dir / "no/such/folder/out.lng");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.path, dir / "no/such/folder/out.lng");
  EXPECT_NE(failed.error, 0u);
}

const char16_t* const kShippedLanguages[] = {u"English", u"Deutsch", u"Fran\u00E7ais", u"Espa\u00F1ol",
                                             u"\u7B80\u4F53\u4E2D\u6587"};

// Reads the language file from the source tree. A load failure is reported but the manager is
// still returned, and the Find assertions of each caller then fail.
ComPtr<CMessageManager> ShippedLanguageFile() {
  auto manager = CMessageManager::Create();
  const Status status = manager->Load(QORV_SOURCE_DIR "/resources/qorv.lng");
  EXPECT_TRUE(status) << status.Describe();
  return manager;
}

// The message names a source text asks for: a literal given to one of the
// lookups (the wizard's Msg and MsgOr, the build worker's Msg and OwnText, the
// signing session's text, the command line's msg), both literals of a choice
// given to one, and the names of the wizard's tooltip table.
std::set<std::string> NamesAskedFor(const std::string& code) {
  // Matches a call to one of the lookups whose first argument is a literal of word characters,
  // capturing that literal.
  static const std::regex kLiteral(R"re(\b(?:Msg|MsgOr|OwnText|m_text|msg)\(\s*"(\w+)")re");
  // Within one call, before any ';', parenthesis or quote, a '?' followed by two literals
  // separated by ':' yields both names.
  static const std::regex kChoice(R"re(\b(?:Msg|MsgOr|OwnText|m_text|msg)\([^;()"]*\?\s*"(\w+)"\s*:\s*"(\w+)")re");
  // Captures a literal starting with "tip" paired in braces with one identifier or number.
  static const std::regex kTooltip(R"re(\{\s*\w+\s*,\s*"(tip\w+)"\s*\})re");
  // The build worker's failures worded in the log's language: the name is
  // the first literal after the path and the error number.
  static const std::regex kFailure(R"re(\bOwnFailure\([^;()"]*,\s*"(\w+)")re");
  std::set<std::string> names;
  // Every capture group of every match goes into the set, so a name asked for more than once is
  // kept once.
  for (const std::regex* shape : {&kLiteral, &kChoice, &kTooltip, &kFailure}) {
    for (std::sregex_iterator it(code.begin(), code.end(), *shape), end; it != end; ++it)
      for (size_t group = 1; group < it->size(); ++group) names.insert((*it)[group]);
  }
  return names;
}

TEST(LanguageTexts, TheScanFindsEveryShapeOfLookup) {
  // The last line but one holds near misses: Log is no lookup, "notATip" does not start with tip,
  // and MsgBox fails the word boundary before its '('.
  const std::string code = R"(
    setText(1033, m_app.Msg("Srcfolder"));
    Send(OwnText("cacheOff", "The build cache was not used"));
    m_pending += Msg(folder ? "Folder" : "file") + ": ";
    {1011, "tipFolder"}, {kOpenPackage, "tipOpen"},
    ShowFixedMessage(this, m_app.MsgOr("errNoPath", "No file or folder of this name exists:"));
    m_signed = m_text("logSigned", "Signed:");
    err << msg("error") << ": ";
    Log("not a message"); {1, "notATip"}; MsgBox("nor this");
    return OwnFailure(fullPath, kErrorArithmeticOverflow, "errFileSize", kFileTooLarge);
  )";
  EXPECT_EQ(NamesAskedFor(code), (std::set<std::string>{"Srcfolder", "cacheOff", "Folder", "file", "tipFolder", "tipOpen",
                                                       "errNoPath", "logSigned", "error", "errFileSize"}));
}

// Every name the code asks for has a text in every language: a missing one
// shows as an empty label or log line, or as the English fallback.
TEST(LanguageTexts, EveryLanguageHasEveryNameTheCodeAsksFor) {
  std::map<std::string, std::string> asked;  // name -> the first file that asks for it
  // Walks the whole src tree and reads only regular .cpp and .h files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QORV_SOURCE_DIR "/src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    // emplace keeps the first file that asks for a name, the one the failure message will cite.
    for (const std::string& name : NamesAskedFor(test::ReadFileBytes(entry.path().string())))
      asked.emplace(name, entry.path().lexically_relative(QORV_SOURCE_DIR).string());
  }
  // The scan still sees the lookups of the wizard, the worker and the command line.
  for (const char* known : {"Srcfolder", "tipMenu", "Folder", "errFileSize", "endDone", "errSignKey", "error"})
    EXPECT_TRUE(asked.count(known)) << "the scan no longer finds " << known;
  const auto manager = ShippedLanguageFile();
  for (const char16_t* language : kShippedLanguages) {
    const auto messages = manager->Find(language);
    ASSERT_TRUE(messages) << Utf16ToUtf8(language);
    for (const auto& [name, file] : asked)
      EXPECT_FALSE(messages->Lookup(Utf8ToUtf16(name)).empty())
          << Utf16ToUtf8(language) << " has no text for \"" << name << "\", which " << file << " asks for";
  }
}

// The five languages hold the same names: a text added to one is added to all.
TEST(LanguageTexts, EveryLanguageHoldsTheSameNames) {
  const auto manager = ShippedLanguageFile();
  // The count must equal the five shipped names, so the file holds no extra language.
  EXPECT_EQ(manager->Count(), std::size(kShippedLanguages));
  const auto english = manager->Find(u"English");
  ASSERT_TRUE(english);
  const std::vector<std::u16string> englishNames = english->Names();
  // English's names are the reference set, and each language is compared both ways: none missing,
  // none extra.
  const std::set<std::u16string> expected(englishNames.begin(), englishNames.end());
  for (const char16_t* language : kShippedLanguages) {
    const auto messages = manager->Find(language);
    ASSERT_TRUE(messages) << Utf16ToUtf8(language);
    const std::vector<std::u16string> names = messages->Names();
    const std::set<std::u16string> held(names.begin(), names.end());
    for (const std::u16string& name : expected)
      EXPECT_TRUE(held.count(name)) << Utf16ToUtf8(language) << " lacks " << Utf16ToUtf8(name);
    for (const std::u16string& name : held)
      EXPECT_TRUE(expected.count(name)) << Utf16ToUtf8(language) << " has " << Utf16ToUtf8(name) << ", English has not";
  }
}

TEST(MessageManager, ShippedLanguageFileDefinesEveryMessage) {
  static const char16_t* const kMessageNames[] = {
      u"Srcfolder", u"SelFolder", u"fileType", u"outFile", u"Browse", u"proType", u"Application",
      u"Library",   u"Startup",   u"Close",    u"SysInfo", u"Name",   u"Size",    u"Type",
      u"Date",      u"Item",      u"Value",    u"SelLang", u"OK",     u"Cancel",  u"Starting",
      u"done",      u"optCancel", u"file",     u"Folder",  u"index",  u"error"};
  // The list is kept at exactly 27 names.
  static_assert(std::size(kMessageNames) == 27);
  const auto manager = ShippedLanguageFile();
  for (const char16_t* language : kShippedLanguages) {
    const auto messages = manager->Find(language);
    ASSERT_TRUE(messages) << Utf16ToUtf8(language);
    for (const char16_t* name : kMessageNames)
      EXPECT_FALSE(messages->Lookup(name).empty()) << Utf16ToUtf8(language) << " lacks " << Utf16ToUtf8(name);
    // The worded texts of the system's error numbers.
    for (const Win32OwnErrorText& own : Win32OwnErrorTexts())
      EXPECT_FALSE(messages->Lookup(Utf8ToUtf16(own.messageName)).empty())
          << Utf16ToUtf8(language) << " lacks " << own.messageName;
  }
  // One English text is checked word for word, so a file whose texts are present but wrong would
  // also fail.
  EXPECT_EQ(manager->Find(u"English")->Lookup(u"Starting"), u"Build started");
}

}  // namespace
}  // namespace qorv
