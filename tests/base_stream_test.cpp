// The stream object's members, mostly called by name through IDispatch as
// scripts call them: line and text reading through the read-ahead, writes
// at the reader's position, positions, sizes, copies, the busy guard and
// the saved form.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/automation_values.h"
#include "automation/class_table.h"
#include "objects/hresult_from.h"
#include "objects/streams/base_stream.h"
#include "objects/streams/file_stream.h"
#include "platform/status.h"
#include "platform/unicode.h"
#include "support/dispatch_client.h"
#include "support/memory_stream.h"
#include "support/object_count_guard.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchClient;
using test::DispatchOf;
using test::Variant;

// The end-of-data result these tests expect from reads past the end. The last test checks that it
// equals kEndOfDataResult.
constexpr HRESULT kEof = HRESULT(0x80070026u);

// StoreBytes fills the VARIANT with the bytes, and Adopt hands it to Variant, so it is freed when
// the Variant goes.
Variant BytesVariant(const std::string& bytes) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(StoreBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), &v), S_OK);
  return Variant::Adopt(v);
}

// Keeps every byte, zeros included, so binary content compares exactly.
std::string AsString(const Variant& bytes) {
  const std::vector<uint8_t> b = test::Bytes(bytes.get());
  return std::string(b.begin(), b.end());
}

// A memory stream holding bytes, positioned at 0.
ComPtr<CBaseStream> MemoryStreamWith(const std::string& bytes, LONG limit = 1048576) {
  // Open(limit) makes a memory buffer. The seek back to 0 is needed because Write leaves the
  // position after the last byte. A limit smaller than the content still holds every byte, as the
  // small-limit test shows.
  ComPtr<CBaseStream> stream = CBaseStream::Create();
  EXPECT_EQ(stream->Open(limit), S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
  LARGE_INTEGER start{};
  EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  return stream;
}

// m_dir gives each test its own temporary directory.
class StreamTest : public test::CountedTest {
 protected:
  // A file stream opened by name through IDispatch.
  ComPtr<CFileStream> OpenFile(const std::string& rel, short mode = 3) {
    // mode is passed to Open unchanged. Tests pass 1 where they only read and 3 where they also
    // write.
    ComPtr<CFileStream> file = CFileStream::Create();
    DispatchClient client(DispatchOf(file->Identity()).Get());
    EXPECT_EQ(client.Call(u"Open", {Variant(Utf8ToUtf16(m_dir / rel)), Variant(mode)}).hr, S_OK);
    return file;
  }
  // A dispatch client on the stream's identity, so members are called by name as a script would
  // call them.
  static DispatchClient Client(CBaseStream* stream) { return DispatchClient(DispatchOf(stream->Identity()).Get()); }

  test::TempDir m_dir;
};

// --- Lines

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::u16string> lines;
};

class LineEnds : public StreamTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineEnds, ReadLineSplitsAtEachLineEndOnceThenReportsTheEnd) {
  // Each case runs on both a file and a memory buffer, so the two read paths must split lines
  // alike. After the last line, ReadLine through dispatch raises an exception and the native
  // ReadByteLine returns kEof.
  const LineCase& c = GetParam();
  m_dir.WriteFile("lines.txt", c.bytes);
  for (bool onFile : {true, false}) {
    ComPtr<CBaseStream> stream = onFile ? ComPtr<CBaseStream>(OpenFile("lines.txt", 1)) : MemoryStreamWith(c.bytes);
    DispatchClient client = Client(stream.Get());
    for (const std::u16string& expected : c.lines) {
      CallResult line = client.Call(u"ReadLine");
      ASSERT_EQ(line.hr, S_OK) << c.name;
      EXPECT_EQ(line.value.Text(), expected) << c.name;
    }
    EXPECT_EQ(client.Call(u"ReadLine").hr, DISP_E_EXCEPTION) << c.name;
    std::string raw;
    EXPECT_EQ(stream->ReadByteLine(raw), kEof) << c.name;
  }
}

// Tracing "mixed": CRLF ends "a", the pair LF CR ends "b", a CR ends "c" and the next CR ends an
// empty line. A line end at the very last byte adds no empty line, as "lf pairs" shows. The name
// lambda turns spaces into underscores because gtest names may not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEnds,
    ::testing::Values(LineCase{"mixed", "a\r\nb\n\rc\r\rd", {u"a", u"b", u"c", u"", u"d"}},
                      LineCase{"lf pairs", "x\n\ny\n", {u"x", u"", u"y"}},
                      LineCase{"no end", "last", {u"last"}}, LineCase{"only crlf", "\r\n", {u""}},
                      LineCase{"empty", "", {}},
                      // CR is byte 1024 and LF byte 1025: one line end across two refills.
                      LineCase{"split pair", std::string(1023, 'a') + "\r\nnext", {std::u16string(1023, u'a'), u"next"}},
                      LineCase{"long line", std::string(3000, 'z') + "\nend", {std::u16string(3000, u'z'), u"end"}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// CR and LF sit at offsets 1023 and 1024, so the position after the line is 1023 + 2 = 1025, even
// though the LF only arrived with the second refill.
TEST_F(StreamTest, PositionAfterALineSplitAcrossRefillsIsTheNextLine) {
  m_dir.WriteFile("split.txt", std::string(1023, 'a') + "\r\nnext\r\n");
  ComPtr<CFileStream> file = OpenFile("split.txt", 1);
  DispatchClient client = Client(file.Get());
  ASSERT_EQ(client.Call(u"ReadLine").hr, S_OK);
  EXPECT_EQ(client.Call(u"Position").value.get().dblVal, 1025.0);
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"next");
}

// After "one\r\n" the position is 5: the first byte after the line, not the end of the read-ahead.
// WriteLine overwrites "two\r\n" with the five bytes "TWO\r\n", and the next ReadLine continues
// right after them.
TEST_F(StreamTest, WriteLineAfterReadLineLandsRightAfterTheLine) {
  m_dir.WriteFile("edit.txt", "one\r\ntwo\r\nthree\r\n");
  ComPtr<CFileStream> file = OpenFile("edit.txt", 3);
  DispatchClient client = Client(file.Get());
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"one");
  EXPECT_EQ(client.Call(u"Position").value.get().dblVal, 5.0);
  ASSERT_EQ(client.Call(u"WriteLine", {u"TWO"}).hr, S_OK);
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"three");
  ASSERT_EQ(client.Call(u"Close").hr, S_OK);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "edit.txt"), "one\r\nTWO\r\nthree\r\n");
}

// content is "ab\n" followed by digits up to 3000 bytes. ReadLine leaves offsets 3 to 1023 in the
// read-ahead, so the first Read without a count returns just those 1021 bytes. The second Read
// returns the other 1976 bytes from offset 1024, and the third gets the end-of-data error.
TEST_F(StreamTest, ReadRightAfterReadLineReturnsOnlyTheBufferedBytes) {
  std::string content = "ab\n";
  for (int i = 0; content.size() < 3000; ++i) content += char('0' + i % 10);
  m_dir.WriteFile("rest.bin", content);
  ComPtr<CFileStream> file = OpenFile("rest.bin", 1);
  DispatchClient client = Client(file.Get());
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"ab");
  CallResult first = client.Call(u"Read");
  ASSERT_EQ(first.hr, S_OK);
  EXPECT_EQ(AsString(first.value), content.substr(3, 1021));
  CallResult second = client.Call(u"Read");
  ASSERT_EQ(second.hr, S_OK);
  EXPECT_EQ(AsString(second.value), content.substr(1024));
  EXPECT_EQ(client.Call(u"Read").error.info().scode, kEof);
}

// A count of 0 gives VT_EMPTY with S_OK, and Read without a count returns the rest. Once at the
// end, both -1 and a count past the end raise kEof.
TEST_F(StreamTest, ReadWithZeroIsEmptyAndAtTheEndIsTheEndOfFileError) {
  ComPtr<CBaseStream> stream = MemoryStreamWith("xyz");
  DispatchClient client = Client(stream.Get());
  CallResult none = client.Call(u"Read", {Variant(0)});
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_EQ(none.value.vt(), VT_EMPTY);
  EXPECT_EQ(AsString(client.Call(u"Read", {Variant(2)}).value), "xy");
  EXPECT_EQ(AsString(client.Call(u"Read").value), "z");
  for (int count : {-1, 5}) {
    CallResult end = client.Call(u"Read", {Variant(count)});
    EXPECT_EQ(end.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(end.error.info().scode, kEof);
  }
}

// --- Text

struct TextCase {
  LONG codePage;
  std::string bytes;
  LONG count;
  std::u16string text;
  std::u16string rest;
};

class ReadTextCounts : public StreamTest, public ::testing::WithParamInterface<TextCase> {};

// ReadText(count) counts characters of the code page in effect, and ReadText without a count
// returns whatever remains.
TEST_P(ReadTextCounts, CountsCharactersOfTheStreamsCodePage) {
  const TextCase& c = GetParam();
  ComPtr<CBaseStream> stream = MemoryStreamWith(c.bytes);
  DispatchClient client = Client(stream.Get());
  ASSERT_EQ(client.Put(u"CodePage", Variant(int(c.codePage))).hr, S_OK);
  CallResult text = client.Call(u"ReadText", {Variant(int(c.count))});
  ASSERT_EQ(text.hr, S_OK);
  EXPECT_EQ(text.value.Text(), c.text);
  EXPECT_EQ(client.Call(u"ReadText").value.Text(), c.rest);
}

// In the last case a count of 0 reads nothing and leaves every byte for the next call.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextCounts,
    ::testing::Values(
        // 'äbc' in UTF-8 is four bytes; three characters take all four.
        TextCase{65001, "\xC3\xA4" "bc!", 3, u"\u00E4bc", u"!"},
        // Code page 0 is the system's page, UTF-8 here, so it counts the same.
        TextCase{0, "\xC3\xA4" "bc!", 3, u"\u00E4bc", u"!"},
        // A single-byte page counts bytes.
        TextCase{1252, "\xC3\xA4" "bc!", 3, u"\u00C3\u00A4b", u"c!"},
        // Shift-JIS: a lead byte and its trail byte are one character.
        TextCase{932, "\x82\xA0" "bc", 2, u"\u3042b", u"c"},
        // A broken UTF-8 sequence ends uncounted; the next byte starts anew.
        TextCase{65001, "\xC3" "ab", 1, u"\uFFFDa", u"b"},
        TextCase{65001, "abc", 0, u"", u"abc"}));

// With code page 1252 each character is one byte. WriteLine writes "\xE4" plus CRLF, and WriteText
// writes "\xE9". ReadLine converts back, while ReadRawLine returns the bytes unconverted. An
// unknown code page is refused with E_INVALIDARG and the old one is kept.
TEST_F(StreamTest, TextMembersConvertWithTheStreamsCodePage) {
  ComPtr<CBaseStream> stream = MemoryStreamWith("");
  DispatchClient client = Client(stream.Get());
  ASSERT_EQ(client.Put(u"CodePage", Variant(1252)).hr, S_OK);
  ASSERT_EQ(client.Call(u"WriteLine", {u"\u00E4"}).hr, S_OK);
  ASSERT_EQ(client.Call(u"WriteText", {u"\u00E9"}).hr, S_OK);
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(client.Call(u"Read").value), "\xE4\r\n\xE9");
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"\u00E4");
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(client.Call(u"ReadRawLine").value), "\xE4");
  EXPECT_EQ(client.Put(u"CodePage", Variant(12345)).error.info().scode, E_INVALIDARG);
  EXPECT_EQ(client.Call(u"CodePage").value.Int(), 1252);
}

// --- Positions, sizes, writes

TEST_F(StreamTest, PositionPutTruncatesAndNegativeCountsFromTheEnd) {
  ComPtr<CBaseStream> stream = MemoryStreamWith("0123456789");
  DispatchClient client = Client(stream.Get());
  // Traced on a size of 10: -1 gives 10 - 1 = 9, and 2.9 is cut to 2. For -3.5, the value is cut
  // to -3 first, giving 10 - 3 = 7.
  struct {
    double put;
    double expected;
  } cases[] = {{-1, 9}, {2.9, 2}, {-3.5, 7}, {0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(client.Put(u"Position", Variant(c.put)).hr, S_OK) << c.put;
    EXPECT_EQ(client.Call(u"Position").value.get().dblVal, c.expected) << c.put;
  }
  ASSERT_EQ(client.Put(u"Position", Variant(-1.0)).hr, S_OK);
  // Position -1 puts the reader on the last byte, so Read returns "9".
  EXPECT_EQ(AsString(client.Call(u"Read").value), "9");
}

// Open(10) sets a limit of 10, yet all 25 written bytes stay. An open memory buffer reports Type
// 3. Putting Size to 5 cuts the content to "abcde", and after reading those bytes EOS is true.
TEST_F(StreamTest, OpenWithASmallLimitStillHoldsEveryByte) {
  ComPtr<CBaseStream> stream = CBaseStream::Create();
  DispatchClient client = Client(stream.Get());
  ASSERT_EQ(client.Call(u"Open", {Variant(10)}).hr, S_OK);
  EXPECT_EQ(client.Call(u"Type").value.get().iVal, 3);
  ASSERT_EQ(client.Call(u"Write", {BytesVariant("abcdefghijklmnopqrstuvwxy")}).hr, S_OK);
  EXPECT_EQ(client.Call(u"Size").value.get().dblVal, 25.0);
  ASSERT_EQ(client.Put(u"Size", Variant(5.0)).hr, S_OK);
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(client.Call(u"Read").value), "abcde");
  EXPECT_EQ(client.Call(u"EOS").value.get().boolVal, VARIANT_TRUE);
}

// The reader has taken "line1\n", so setEOS cuts at 6, even though the read-ahead holds more.
TEST_F(StreamTest, SetEosCutsAtTheReadersPosition) {
  ComPtr<CBaseStream> stream = MemoryStreamWith("line1\nline2\n");
  DispatchClient client = Client(stream.Get());
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"line1");
  EXPECT_EQ(client.Call(u"EOS").value.get().boolVal, VARIANT_FALSE);
  ASSERT_EQ(client.Call(u"setEOS").hr, S_OK);
  EXPECT_EQ(client.Call(u"Size").value.get().dblVal, 6.0);
  EXPECT_EQ(client.Call(u"EOS").value.get().boolVal, VARIANT_TRUE);
}

// A string is written as its UTF-16 code units, low byte first ("A\0B\0"), and a byte array is
// written as its bytes. A number fails with TYPE_E_TYPEMISMATCH as the call's own result rather
// than as an exception, so the error info's scode stays 0.
TEST_F(StreamTest, WriteTakesTheBytesOfAVariant) {
  ComPtr<CBaseStream> stream = MemoryStreamWith("");
  DispatchClient client = Client(stream.Get());
  ASSERT_EQ(client.Call(u"Write", {u"AB"}).hr, S_OK);
  ASSERT_EQ(client.Call(u"Write", {BytesVariant("\x01\x02")}).hr, S_OK);
  EXPECT_EQ(client.Call(u"Write", {Variant(1.5)}).error.info().scode, 0);
  EXPECT_EQ(client.Call(u"Write", {Variant(1.5)}).hr, TYPE_E_TYPEMISMATCH);
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(client.Call(u"Read").value), std::string("A\0B\0\x01\x02", 6));
}

// Records the size of each write.
class RecordingStream : public test::MemoryStream {
 public:
  std::vector<ULONG> sizes;
  // Records each requested size, then passes the write on unchanged.
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    sizes.push_back(size);
    return MemoryStream::Write(data, size, written);
  }
};

// 300 pairs make 600 bytes, written in pieces of 128 pairs: 256 + 256 + 88. Without an argument,
// one pair is written (602 in total). A null dispatch passed to Attach is a type mismatch, and a
// count of -1 is refused with E_INVALIDARG.
TEST_F(StreamTest, WriteBlankLinesWritesPiecesOfAtMost128Pairs) {
  RecordingStream target;
  {
    ComPtr<CBaseStream> stream = CBaseStream::Create();
    DispatchClient client = Client(stream.Get());
    ASSERT_EQ(client.Call(u"Attach", {Variant(static_cast<IDispatch*>(nullptr))}).hr, DISP_E_TYPEMISMATCH);
    ASSERT_EQ(stream->Attach(&target), S_OK);
    EXPECT_EQ(client.Call(u"Type").value.get().iVal, 2);  // no statistics: stays 2
    ASSERT_EQ(client.Call(u"WriteBlankLines", {Variant(short(300))}).hr, S_OK);
    EXPECT_EQ(target.sizes, (std::vector<ULONG>{256, 256, 88}));
    EXPECT_EQ(target.bytes.size(), 600u);
    ASSERT_EQ(client.Call(u"WriteBlankLines").hr, S_OK);
    EXPECT_EQ(target.bytes.size(), 602u);
    EXPECT_EQ(client.Call(u"WriteBlankLines", {Variant(short(-1))}).error.info().scode, E_INVALIDARG);
    // Without statistics or seeking: no size, but lines and bytes still come.
    EXPECT_EQ(client.Call(u"Size").hr, E_NOTIMPL);
  }
  // The stream was destroyed at the closing brace, and the target's count is 1, so the stream no
  // longer holds a reference to it.
  EXPECT_EQ(target.references, 1u);
}

// --- Copies

TEST_F(StreamTest, CopyToAPathCreatesOrTruncatesAndCopiesFromThePosition) {
  // The old file is longer than the copy, yet afterwards it holds only "3456789", the bytes from
  // position 3 on. A count of 4 copies "0123", and a count of 0 still creates an empty file. A
  // number in place of a path or stream is a type mismatch.
  m_dir.WriteFile("out.bin", "a much longer old content");
  ComPtr<CBaseStream> stream = MemoryStreamWith("0123456789");
  DispatchClient client = Client(stream.Get());
  ASSERT_EQ(client.Put(u"Position", Variant(3.0)).hr, S_OK);
  ASSERT_EQ(client.Call(u"CopyTo", {Variant(Utf8ToUtf16(m_dir / "out.bin"))}).hr, S_OK);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "out.bin"), "3456789");

  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  ASSERT_EQ(client.Call(u"CopyTo", {Variant(Utf8ToUtf16(m_dir / "four.bin")), Variant(4.0)}).hr, S_OK);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "four.bin"), "0123");
  ASSERT_EQ(client.Call(u"CopyTo", {Variant(Utf8ToUtf16(m_dir / "none.bin")), Variant(0.0)}).hr, S_OK);
  EXPECT_TRUE(test::PathExists(m_dir / "none.bin"));
  EXPECT_EQ(test::ReadFileBytes(m_dir / "none.bin"), "");
  EXPECT_EQ(client.Call(u"CopyTo", {Variant(1.0)}).hr, TYPE_E_TYPEMISMATCH);
}

// CopyFrom writes at the position, here right after "from a file". From another stream, a count of
// 3 takes "|ot". A missing file gives 0x80070002, the value HResultFromErrno gives for ENOENT in
// the last test.
TEST_F(StreamTest, CopyFromAPathAndFromAnotherStream) {
  m_dir.WriteFile("in.txt", "from a file");
  ComPtr<CBaseStream> stream = MemoryStreamWith("");
  DispatchClient client = Client(stream.Get());
  ASSERT_EQ(client.Call(u"CopyFrom", {Variant(Utf8ToUtf16(m_dir / "in.txt"))}).hr, S_OK);
  ComPtr<CBaseStream> other = MemoryStreamWith("|other");
  ASSERT_EQ(client.Call(u"CopyFrom", {Variant(DispatchOf(other->Identity()).Get()), Variant(3.0)}).hr, S_OK);
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(client.Call(u"Read").value), "from a file|ot");
  EXPECT_EQ(client.Call(u"CopyFrom", {Variant(Utf8ToUtf16(m_dir / "missing.txt"))}).error.info().scode,
            HRESULT(0x80070002u));
}

// Copying 5000 bytes to a stream of another kind goes through 1024-byte Write calls, which
// test::MemoryStream counts. The target is passed by reference through RefTo.
TEST_F(StreamTest, ForeignStreamsSeePiecesOf1024BytesOwnStreamsLargerOnes) {
  const std::string content(5000, 'x');
  ComPtr<CBaseStream> stream = MemoryStreamWith(content);
  DispatchClient client = Client(stream.Get());

  test::MemoryStream foreign;
  VARIANT target;
  target.vt = VT_UNKNOWN;
  target.punkVal = &foreign;
  ASSERT_EQ(client.Call(u"CopyTo", {Variant::RefTo(target)}).hr, S_OK);
  EXPECT_EQ(std::string(foreign.bytes.begin(), foreign.bytes.end()), content);
  EXPECT_EQ(foreign.writeCalls, 5u);  // 4 x 1024 + 904

  // Between two memory buffers the copy is the same, in fewer pieces.
  ComPtr<CBaseStream> own = MemoryStreamWith("");
  // The position is reset because the first copy left it at the end.
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  ASSERT_EQ(client.Call(u"CopyTo", {Variant(DispatchOf(own->Identity()).Get())}).hr, S_OK);
  DispatchClient copy = Client(own.Get());
  ASSERT_EQ(copy.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(copy.Call(u"Read").value), content);
}

// --- State

TEST_F(StreamTest, CodePageIsZeroAgainAfterEveryOpeningAndClose) {
  // Each step sets code page 65001, then runs, and each must leave the code page at 0. The steps
  // run in order: Open on the base stream, then Attach replaces that buffer, then Close, and
  // finally the file stream is opened.
  m_dir.WriteFile("cp.txt", "x");
  ComPtr<CFileStream> file = CFileStream::Create();
  ComPtr<CBaseStream> base = CBaseStream::Create();
  ComPtr<CBaseStream> other = MemoryStreamWith("y");
  DispatchClient fileClient = Client(file.Get());
  DispatchClient baseClient = Client(base.Get());
  struct Step {
    const char* name;
    DispatchClient* client;
    std::function<HRESULT()> run;
  } steps[] = {
      {"Open", &baseClient, [&] { return baseClient.Call(u"Open").hr; }},
      {"Attach", &baseClient,
       [&] { return baseClient.Call(u"Attach", {Variant(DispatchOf(other->Identity()).Get())}).hr; }},
      {"Close", &baseClient, [&] { return baseClient.Call(u"Close").hr; }},
      {"file Open", &fileClient,
       [&] { return fileClient.Call(u"Open", {Variant(Utf8ToUtf16(m_dir / "cp.txt"))}).hr; }},
  };
  for (Step& step : steps) {
    ASSERT_EQ(step.client->Put(u"CodePage", Variant(65001)).hr, S_OK) << step.name;
    ASSERT_EQ(step.run(), S_OK) << step.name;
    EXPECT_EQ(step.client->Call(u"CodePage").value.Int(), 0) << step.name;
  }
}

// A stream that was never opened reports Type 2 and Handle 0, and native reads answer E_HANDLE. A
// null buffer is refused with STG_E_INVALIDPOINTER instead. Through dispatch, the same E_HANDLE
// arrives as the exception's scode, while Close on a closed stream succeeds.
TEST_F(StreamTest, AClosedStreamAnswersEHandle) {
  ComPtr<CBaseStream> stream = CBaseStream::Create();
  DispatchClient client = Client(stream.Get());
  EXPECT_EQ(client.Call(u"Type").value.get().iVal, 2);
  EXPECT_EQ(client.Call(u"Handle").value.Int(), 0);
  ULONG got = 0;
  char byte;
  EXPECT_EQ(stream->Read(&byte, 1, &got), E_HANDLE);
  EXPECT_EQ(stream->Read(nullptr, 1, &got), STG_E_INVALIDPOINTER);
  EXPECT_EQ(client.Call(u"ReadLine").error.info().scode, E_HANDLE);
  EXPECT_EQ(client.Call(u"Size").error.info().scode, E_HANDLE);
  EXPECT_EQ(client.Call(u"Close").hr, S_OK);
}

// The base stream class identifier gives the identity, and the IStream face maps back to the
// native object through NativeStream. File stream identifiers are refused with E_NOTIMPL, and
// attaching a stream to its own face is refused.
TEST_F(StreamTest, QueryInterfaceKnowsTheStreamClassAndTheStreamFaces) {
  ComPtr<CBaseStream> stream = CBaseStream::Create();
  ComPtr<IUnknown> native;
  ASSERT_EQ(stream->QueryInterface(CLSID_BaseStream, native.PutVoid()), S_OK);
  EXPECT_EQ(native.Get(), stream->Identity());
  ComPtr<IStream> face;
  ASSERT_EQ(stream->QueryInterface(IID_IStream, face.PutVoid()), S_OK);
  EXPECT_EQ(NativeStream(face.Get()), stream.Get());
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(stream->QueryInterface(IID_IPersistStreamInit, persist.PutVoid()), S_OK);
  CLSID id{};
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_EQ(id, CLSID_BaseStream);
  EXPECT_EQ(stream->QueryInterface(CLSID_FileStream, native.PutVoid()), E_NOTIMPL);
  EXPECT_EQ(stream->QueryInterface(IID_IFileStream, native.PutVoid()), E_NOTIMPL);
  EXPECT_EQ(stream->Attach(face.Get()), E_INVALIDARG);  // never itself
}

// --- The busy guard

// An inner stream whose Read holds the calling thread until released.
class BlockingStream : public test::MemoryStream {
 public:
  // Marks entry and wakes WaitUntilEntered, then blocks until LetGo before reading. The predicate
  // waits also cover spurious wakeups.
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    std::unique_lock lock(m_lock);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
    return MemoryStream::Read(data, size, read);
  }
  void WaitUntilEntered() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_entered; });
  }
  void LetGo() {
    std::lock_guard lock(m_lock);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_entered = false, m_released = false;
};

// The main thread calls while the reader thread is held inside the inner Read. This second call
// must fail at once with HRESULT_BUSY: if it waited for the guard, LetGo would never run and the
// test would hang. Close is refused the same way.
TEST_F(StreamTest, ASecondThreadIsRefusedAtOnceWhileTheFirstReadsALine) {
  BlockingStream inner;
  inner.bytes = {'o', 'k', '\n'};
  ComPtr<CBaseStream> stream = CBaseStream::Create();
  ASSERT_EQ(stream->Attach(static_cast<IStream*>(&inner)), S_OK);
  DispatchClient client = Client(stream.Get());
  std::unique_ptr<CallResult> first;
  std::thread reader([&] { first = std::make_unique<CallResult>(client.Call(u"ReadLine")); });
  inner.WaitUntilEntered();
  CallResult second = client.Call(u"ReadLine");
  EXPECT_EQ(second.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(second.error.info().scode, HRESULT_BUSY);
  EXPECT_EQ(client.Call(u"Close").error.info().scode, HRESULT_BUSY);
  inner.LetGo();
  reader.join();
  EXPECT_EQ(first->hr, S_OK);
  EXPECT_EQ(first->value.Text(), u"ok");
  // The guard is free again, also for this thread.
  EXPECT_EQ(client.Call(u"Close").hr, S_OK);
}

// --- The saved form

TEST_F(StreamTest, SaveAndLoadCarrySizePositionAndContent) {
  // Each offset i holds byte i * 7 (wrapping), so misplaced bytes show. The limit of 100 is below
  // the 3000 bytes. Save must leave the original's position at 1234, and the loaded stream takes
  // on both the size and the position.
  std::string content(3000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
  ComPtr<CBaseStream> original = MemoryStreamWith(content, 100);
  LARGE_INTEGER at;
  at.QuadPart = 1234;
  ASSERT_EQ(original->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<CBaseStream> saved = MemoryStreamWith("");
  ASSERT_EQ(original->Save(saved->StreamInterface(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(Client(original.Get()).Call(u"Position").value.get().dblVal, 1234.0);

  LARGE_INTEGER start{};
  ASSERT_EQ(saved->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IPersistStreamInit> restored;
  // Registers the stream classes so the class table can create a base stream from
  // CLSID_BaseStream. InitNew comes before Load.
  RegisterStreamClasses();
  ASSERT_EQ(CreateFromClassTableOrSystem(CLSID_BaseStream, nullptr, 23, IID_IPersistStreamInit, restored.PutVoid()),
            S_OK);
  ASSERT_EQ(restored->InitNew(), S_OK);
  ASSERT_EQ(restored->Load(saved->StreamInterface()), S_OK);
  DispatchClient client(DispatchOf(restored.Get()).Get());
  EXPECT_EQ(client.Call(u"Size").value.get().dblVal, 3000.0);
  EXPECT_EQ(client.Call(u"Position").value.get().dblVal, 1234.0);
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(AsString(client.Call(u"Read").value), content);

  // Only a memory buffer saves; an exhausted source is the end of the file.
  ComPtr<CBaseStream> closed = CBaseStream::Create();
  // A stream that was never opened cannot save. A second Load on the saved bytes, which are now
  // read to their end, gets kEof.
  EXPECT_EQ(closed->Save(saved->StreamInterface(), VARIANT_TRUE), E_NOTIMPL);
  EXPECT_EQ(restored->Load(saved->StreamInterface()), kEof);
}

// --- Serialised values

TEST_F(StreamTest, WriteVariantAndReadVariantRoundTripValuesAndStreams) {
  // ReadVariant gives back a new base stream object with the written stream's content, not the
  // object that was written.
  RegisterStreamClasses();
  ComPtr<CBaseStream> stream = MemoryStreamWith("");
  DispatchClient client = Client(stream.Get());
  ComPtr<CBaseStream> inner = MemoryStreamWith("inner bytes\r\nsecond");
  ASSERT_EQ(client.Call(u"WriteVariant", {Variant(42)}).hr, S_OK);
  ASSERT_EQ(client.Call(u"WriteVariant", {u"text"}).hr, S_OK);
  ASSERT_EQ(client.Call(u"WriteVariant", {Variant(DispatchOf(inner->Identity()).Get())}).hr, S_OK);
  ASSERT_EQ(client.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(client.Call(u"ReadVariant").value.Int(), 42);
  EXPECT_EQ(client.Call(u"ReadVariant").value.Text(), u"text");
  CallResult object = client.Call(u"ReadVariant");
  ASSERT_EQ(object.hr, S_OK);
  ASSERT_TRUE(object.value.vt() == VT_DISPATCH || object.value.vt() == VT_UNKNOWN);
  // A new stream object with the same content, not the one written.
  CBaseStream* copy = NativeStream(object.value.get().punkVal);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, inner.Get());
  DispatchClient copyClient = Client(copy);
  // The copy is an open memory buffer, so it reports Type 3.
  EXPECT_EQ(copyClient.Call(u"Type").value.get().iVal, 3);
  ASSERT_EQ(copyClient.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(copyClient.Call(u"ReadLine").value.Text(), u"inner bytes");
  EXPECT_EQ(copyClient.Call(u"ReadLine").value.Text(), u"second");
  // After the three values, the stream is at its end.
  EXPECT_EQ(client.Call(u"ReadVariant").error.info().scode, kEof);
}


// The numbers scripts see for system errors, and the same numbers whether an
// error arrives as errno or as a Status.
TEST(HResultFromErrno, GivesTheWin32NumberAsAnHResult) {
  // Each errno must map to the listed value. ToHResult of a Status built from the same errno must
  // give the same value; zero is checked only through HResultFromErrno.
  const struct {
    int err;
    HRESULT expected;
  } cases[] = {
      {0, S_OK},
      {ENOENT, HRESULT(0x80070002u)},
      {EACCES, HRESULT(0x80070005u)},
      {EBADF, HRESULT(0x80070006u)},
      {ENOSPC, HRESULT(0x80070070u)},
      {EEXIST, HRESULT(0x80070050u)},
      {EDOM, HRESULT(0x8007001Fu)},  // no Win32 counterpart: the general failure
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HResultFromErrno(c.err), c.expected) << c.err;
    if (c.err != 0) {
      EXPECT_EQ(ToHResult(Status::FromErrno("f", c.err, "x")), c.expected) << c.err;
    }
  }
  // kEof matches the library's own end-of-data constant.
  EXPECT_EQ(kEndOfDataResult, kEof);
}

}  // namespace
}  // namespace qorv
