// The members that take a source or destination argument: Load and Save of
// the Languages collection and Save of the system facts, each given a path,
// a stream object or plain bytes, all through IDispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/streams/base_stream.h"
#include "objects/streams/replacing_file_stream.h"
#include "objects/languages/message_manager.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "support/dispatch_client.h"
#include "support/memory_stream.h"
#include "support/object_count_guard.h"
#include "support/quiet_system_source.h"
#include "support/temp_dir.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchClient;
using test::DispatchOf;
using test::Variant;

// Two sections, English then Deutsch, each a bracketed header, one done= key and a blank line. A
// save writes them in the other order, as the save test shows.
const std::string kTwoLanguages = "[English:1252]\r\ndone=Done\r\n\r\n[Deutsch:850]\r\ndone=Fertig\r\n\r\n";

// The bytes go into a zero-based VT_UI1 SAFEARRAY while its data is locked by SafeArrayAccessData,
// and the VARIANT holding it is then handed to Variant::Adopt.
Variant Bytes(const std::string& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  VARIANT v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return Variant::Adopt(v);
}

// Paths cross IDispatch as UTF-16 text, so UTF-8 paths are converted first.
std::u16string Wide(const std::string& path) { return Utf8ToUtf16(path); }

// A memory stream object, reached by name, and the bytes written into it.
struct MemoryStreamObject {
  // The stream is created, then reached only through its IDispatch, and Open runs in the
  // constructor, so writes and reads work straight away.
  ComPtr<CBaseStream> object = CBaseStream::Create();
  DispatchClient client{DispatchOf(object->Identity()).Get()};
  MemoryStreamObject() { EXPECT_EQ(client.Call(u"Open").hr, S_OK); }
  // The stream's dispatch target is passed as the argument, which is the stream-object form that
  // Load and Save accept.
  Variant AsArgument() const { return Variant(client.target()); }
  std::string Content() const {
    EXPECT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
    CallResult all = client.Call(u"Read");
    // Read on a stream with nothing after position 0 fails with the end-of-file code, which counts
    // as empty content here.
    if (all.hr == HRESULT_FROM_WIN32(kErrorHandleEof)) return {};
    EXPECT_EQ(all.hr, S_OK);
    const std::vector<uint8_t> bytes = test::Bytes(all.value.get());
    return std::string(bytes.begin(), bytes.end());
  }
};

class LanguageStreams : public test::CountedTest {
 protected:
  // The names are read from the C++ object directly, not through the script interface under test.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    m_object->CopyNames(names);
    return names;
  }
  // The same object is reached two ways: m_object for direct C++ calls, m_languages for calls by
  // name.
  ComPtr<CMessageManager> m_object = CMessageManager::Create();
  DispatchClient m_languages{DispatchOf(m_object->Identity()).Get()};
  test::TempDir m_dir;
};

TEST_F(LanguageStreams, LoadReadsAPathAStreamOrBytes) {
  m_dir.WriteFile("in.lng", kTwoLanguages);
  MemoryStreamObject stream;
  // The text goes in as UTF-16 and the position is rewound, so Load reads from the start.
  ASSERT_EQ(stream.client.Call(u"WriteText", {Variant(Wide(kTwoLanguages))}).hr, S_OK);
  ASSERT_EQ(stream.client.Put(u"Position", Variant(0.0)).hr, S_OK);

  const std::vector<std::pair<const char*, Variant>> sources = {
      {"path", Variant(Wide(m_dir / "in.lng"))},
      {"stream object", stream.AsArgument()},
      {"byte array", Bytes(kTwoLanguages)},
  };
  // Before each load "Old" is added, and the expected names show that Load replaces the whole
  // collection. The lookup by "deutsch" in lower case finds the section named Deutsch.
  for (const auto& [what, source] : sources) {
    m_object->AddLanguage(u"Old");
    ASSERT_EQ(m_languages.Call(u"Load", {source}).hr, S_OK) << what;
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Deutsch", u"English"})) << what;
    EXPECT_EQ(m_object->Find(u"deutsch")->Lookup(u"done"), u"Fertig") << what;
  }
}

TEST_F(LanguageStreams, TextThatIsNoPathIsReadAsItsOwnBytes) {
  // A line break fails the path test, so the text's UTF-16 code units are
  // read: not UTF-8, which the load says instead of finding no language,
  // and the languages there stay.
  m_object->AddLanguage(u"Old");
  CallResult text = m_languages.Call(u"Load", {Variant(u"[English:1]\r\ndone=Done")});
  // The failure arrives as DISP_E_EXCEPTION, and the Win32 code sits in the exception info's
  // scode.
  EXPECT_EQ(text.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(text.error.info().scode, HRESULT_FROM_WIN32(kErrorInvalidData));
  EXPECT_NE(text.error.Description().find(u"not UTF-8"), std::u16string::npos);
  EXPECT_EQ(Names(), std::vector<std::u16string>{u"Old"});
}

TEST_F(LanguageStreams, UnopenableSourceChangesNothing) {
  m_object->AddLanguage(u"Old");
  // A system error reaches the caller as an exception with its code.
  CallResult missing = m_languages.Call(u"Load", {Variant(Wide(m_dir / "missing.lng"))});
  EXPECT_EQ(missing.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(missing.error.info().scode, HRESULT_FROM_WIN32(kErrorFileNotFound));
  EXPECT_EQ(Names(), std::vector<std::u16string>{u"Old"});
}

TEST_F(LanguageStreams, SaveWritesAPathOrAStreamAndRefusesAnythingElse) {
  ASSERT_TRUE(m_object->LoadBytes(kTwoLanguages));
  const std::string saved = m_object->SaveBytes();
  // Languages are written sorted by name, Deutsch before English, whatever order they were loaded
  // in.
  EXPECT_EQ(saved, "[Deutsch:850]\r\ndone=Fertig\r\n\r\n[English:1252]\r\ndone=Done\r\n\r\n");

  m_dir.WriteFile("out.lng", "the old file");
  ASSERT_EQ(m_languages.Call(u"Save", {Variant(Wide(m_dir / "out.lng"))}).hr, S_OK);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "out.lng"), saved);
  // Only out.lng remains, so the save left no temporary file behind.
  EXPECT_EQ(test::ListFolder(m_dir.Path()), "out.lng");  // no temporary file left

  MemoryStreamObject stream;
  ASSERT_EQ(m_languages.Call(u"Save", {stream.AsArgument()}).hr, S_OK);
  EXPECT_EQ(stream.Content(), saved);

  // A number, text with a line break and an empty VARIANT are neither a path nor a stream. Save
  // refuses them with TYPE_E_TYPEMISMATCH, not an exception.
  for (const Variant& refused : {Variant(42), Variant(u"not\na path"), Variant()})
    EXPECT_EQ(m_languages.Call(u"Save", {refused}).hr, TYPE_E_TYPEMISMATCH);
}

TEST_F(LanguageStreams, FailedSaveToAPathKeepsTheOldFile) {
  ASSERT_TRUE(m_object->LoadBytes(kTwoLanguages));
  m_dir.WriteFile("out.lng", "the old file");
  // A folder that is not there: nothing can be prepared, nothing changes.
  EXPECT_FALSE(m_object->Save(m_dir / "none/out.lng"));
  // A write that fails part way: the replacement is dropped.
  {
    // The replacing stream writes beside the old file, and the old file changes only on Commit,
    // which this block never calls.
    ComPtr<CReplacingFileStream> file;
    ASSERT_TRUE(CReplacingFileStream::Open(m_dir / "out.lng", file));
    ULONG written = 0;
    ASSERT_EQ(file->Write("[Half", 5, &written), S_OK);
  }  // released without Commit
  EXPECT_EQ(test::ReadFileBytes(m_dir / "out.lng"), "the old file");
  EXPECT_EQ(test::ListFolder(m_dir.Path()), "out.lng");
}

TEST_F(LanguageStreams, SaveToAFailingStreamStopsAtTheFirstFailure) {
  ASSERT_TRUE(m_object->LoadBytes(kTwoLanguages));
  // The test stream fails after the given number of good writes. SaveToStream returns that failure
  // code and makes exactly one more write call, so it stops at the first failure.
  for (size_t goodWrites : {0, 1, 3}) {
    test::MemoryStream stream;
    stream.writesBeforeFailure = goodWrites;
    EXPECT_EQ(m_object->SaveToStream(&stream), stream.failWith) << goodWrites;
    EXPECT_EQ(stream.writeCalls, goodWrites + 1) << goodWrites;
  }
}

TEST_F(LanguageStreams, FolderNamesThatFailThePathTestStillLoad) {
  // Start-up hands the file over as an open stream, not as path text.
  m_dir.WriteFile("r&d #1 100%.lng", kTwoLanguages);
  // The C++ Load member takes the path directly, so characters like &, # and % in the name do not
  // stop the load.
  ASSERT_TRUE(m_object->Load(m_dir / "r&d #1 100%.lng"));
  EXPECT_EQ(Names().size(), 2u);
}

class SysInfoSave : public test::CountedTest {
 protected:
  // Persisted reads the Item value as bytes, which is the form Save must write.
  std::vector<uint8_t> Persisted() { return test::Bytes(m_info.Call(u"Item").value.get()); }
  ComPtr<CSysInfo> m_object = CSysInfo::Create(test::QuietMachine());
  DispatchClient m_info{DispatchOf(m_object->Identity()).Get()};
  test::TempDir m_dir;
};

TEST_F(SysInfoSave, WritesThePersistedFormToAPathOrAStream) {
  const std::vector<uint8_t> expected = Persisted();
  // More than three bytes, so the comparisons check real content, not an empty array.
  ASSERT_GT(expected.size(), 3u);
  ASSERT_EQ(m_info.Call(u"Save", {Variant(Wide(m_dir / "facts.bin"))}).hr, S_OK);
  const std::string file = test::ReadFileBytes(m_dir / "facts.bin");
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), expected);

  MemoryStreamObject stream;
  ASSERT_EQ(m_info.Call(u"Save", {stream.AsArgument()}).hr, S_OK);
  const std::string written = stream.Content();
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);

  // A double is refused as a type mismatch. A path into missing folders is accepted, then fails as
  // an exception whose scode is kErrorPathNotFound.
  EXPECT_EQ(m_info.Call(u"Save", {Variant(1.5)}).hr, TYPE_E_TYPEMISMATCH);
  CallResult noFolder = m_info.Call(u"Save", {Variant(Wide(m_dir / "no/such/facts.bin"))});
  EXPECT_EQ(noFolder.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(noFolder.error.info().scode, HRESULT_FROM_WIN32(kErrorPathNotFound));
}

}  // namespace
}  // namespace qorv
