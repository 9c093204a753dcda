// Which source and destination arguments become file streams, which are
// used as streams, and which are read as their own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/streams/base_stream.h"
#include "objects/streams/file_stream.h"
#include "objects/streams/stream_from_variant.h"
#include "platform/unicode.h"
#include "support/com_counting_object.h"
#include "support/dispatch_client.h"
#include "support/object_count_guard.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using test::Variant;

// Reads 256-byte pieces until Read fails or returns no bytes, so a stream that ends and one that
// errors both just end the text.
std::string ReadAll(IStream* stream) {
  std::string bytes;
  char piece[256];
  for (;;) {
    ULONG got = 0;
    if (FAILED(stream->Read(piece, sizeof piece, &got)) || got == 0) break;
    bytes.append(piece, got);
  }
  return bytes;
}

// Each char16_t contributes its two bytes in memory order, so u"ab" becomes four bytes; this is
// what a text read as its own bytes yields.
std::string Utf16Bytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// name labels failure messages and also becomes the instantiated test's name.
struct PathCase {
  const char* name;
  std::u16string text;
  bool isPath;
};

class PathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTest, OnlyPlainTextsOfAtMost260CharactersArePaths) {
  const PathCase& c = GetParam();
  Variant text(c.text);
  EXPECT_EQ(LooksLikeFilePath(text.get().bstrVal), c.isPath) << c.name;
  if (c.isPath) return;
  // Not a path: read as its own UTF-16 bytes, refused as a destination.
  ComPtr<IStream> stream;
  ASSERT_EQ(StreamFromVariant(text.get(), true, stream.Put()), S_OK) << c.name;
  EXPECT_EQ(ReadAll(stream.Get()), Utf16Bytes(c.text)) << c.name;
  // The holder is reused; the next line checks that the refused destination leaves it null.
  EXPECT_EQ(StreamFromVariant(text.get(), false, stream.Put()), TYPE_E_TYPEMISMATCH) << c.name;
  EXPECT_EQ(stream.Get(), nullptr);
}

// The cases pin the edges: 260 characters is a path and 261 is not, a trailing space is allowed
// but a leading one is not, and U+FFFF is refused only as the last character.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathTest,
    ::testing::Values(PathCase{"plain", u"/tmp/x.lng", true}, PathCase{"drive", u"C:\\x.lng", true},
                      PathCase{"percent", u"/tmp/100%.lng", false}, PathCase{"line break", u"a\nb", false},
                      PathCase{"tab", u"a\tb", false}, PathCase{"hash", u"a#b", false},
                      PathCase{"angle", u"<lang>", false}, PathCase{"quote", u"\"x\"", false},
                      PathCase{"leading space", u" x.lng", false}, PathCase{"trailing space", u"x.lng ", true},
                      PathCase{"ffff last", u"x\uFFFF", false}, PathCase{"ffff inside", u"x\uFFFFy", true},
                      PathCase{"empty", u"", false}, PathCase{"260", std::u16string(260, u'a'), true},
                      PathCase{"261", std::u16string(261, u'a'), false}),
    [](const auto& info) {
      // gtest test names allow only letters, digits and underscores, so "line break" becomes
      // "line_break".
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

class StreamFromVariantTest : public test::CountedTest {
 protected:
  // A fresh scratch folder for each test of this fixture.
  test::TempDir m_dir;
};

TEST_F(StreamFromVariantTest, APathIsOpenedForReadingAndCreatedForWriting) {
  m_dir.WriteFile("in.lng", "language file");
  Variant in(Utf8ToUtf16(m_dir / "in.lng"));
  ComPtr<IStream> stream;
  ASSERT_EQ(StreamFromVariant(in.get(), true, stream.Put()), S_OK);
  // A non-null native stream shows the path became a file stream rather than bytes of the text.
  EXPECT_NE(NativeStream(stream.Get()), nullptr);
  EXPECT_EQ(ReadAll(stream.Get()), "language file");

  Variant missing(Utf8ToUtf16(m_dir / "missing.lng"));
  // A missing file is not read as text: the call fails with this HRESULT and leaves the out
  // pointer null.
  EXPECT_EQ(StreamFromVariant(missing.get(), true, stream.Put()), HRESULT(0x80070002u));
  EXPECT_EQ(stream.Get(), nullptr);

  Variant out(Utf8ToUtf16(m_dir / "out.lng"));
  ASSERT_EQ(StreamFromVariant(out.get(), false, stream.Put()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("saved", 5, &written), S_OK);
  // The file is read only after this last reference to the stream is dropped.
  stream = nullptr;
  EXPECT_EQ(test::ReadFileBytes(m_dir / "out.lng"), "saved");
}

TEST_F(StreamFromVariantTest, AStreamObjectIsUsedAsItIs) {
  ComPtr<CBaseStream> memory = CBaseStream::Create();
  ASSERT_EQ(memory->Open(1024), S_OK);
  Variant object(test::DispatchOf(memory->Identity()).Get());
  // Reading and writing both hand back the object's own stream interface.
  for (bool forReading : {true, false}) {
    ComPtr<IStream> stream;
    ASSERT_EQ(StreamFromVariant(object.get(), forReading, stream.Put()), S_OK);
    EXPECT_EQ(stream.Get(), memory->StreamInterface());
  }
}

TEST_F(StreamFromVariantTest, AnObjectWithoutAStreamIsReadAsItsDefaultValue) {
  test::CountingObject object;
  object.value.vt = VT_BSTR;
  // The object's destructor clears value with VariantClear.
  object.value.bstrVal = SysAllocString(u"default");
  {
    Variant holder(static_cast<IDispatch*>(&object));
    ComPtr<IStream> stream;
    ASSERT_EQ(StreamFromVariant(holder.get(), true, stream.Put()), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), Utf16Bytes(u"default"));
    EXPECT_EQ(StreamFromVariant(holder.get(), false, stream.Put()), TYPE_E_TYPEMISMATCH);
  }
  // Back to the single reference the test owns: holder and stream released every reference they
  // took, even on the refused call.
  EXPECT_EQ(object.references, 1u);
}

}  // namespace
}  // namespace qorv
