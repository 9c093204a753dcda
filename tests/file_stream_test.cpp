// The file stream: which texts are files, URLs or rooted paths, the open
// modes, creation, share modes and region locks between streams, and the
// IFileStream dispatch that falls back to IBaseStream's members.
#include <gtest/gtest.h>

#include <string>

#include "objects/streams/file_stream.h"
#include "platform/unicode.h"
#include "support/dispatch_client.h"
#include "support/object_count_guard.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchClient;
using test::DispatchOf;
using test::Variant;

constexpr HRESULT kFileNotFound = HRESULT(0x80070002u);
constexpr HRESULT kFileExists = HRESULT(0x80070050u);
constexpr HRESULT kSharingViolation = HRESULT(0x80070020u);
constexpr HRESULT kLockViolation = HRESULT(0x80070021u);

TEST(FileStreamPaths, UrlsAndRootedPaths) {
  struct {
    const char16_t* text;
    bool url, rooted;
  } cases[] = {
      {u"http://example.org/x", true, false}, {u"tarvel:/app/page", true, false}, {u"ftp://h/f", true, false},
      {u"C:\\x", false, false},               // colon at index 1: a drive
      {u"/home/u/a:b", false, false},         // a POSIX path with a colon in a name
      {u"1a:b", false, false},                // a scheme begins with a letter
      {u"\\rooted\\page", false, true},       {u"\\", false, true},
      {u"\\\\server\\share", false, false},   {u"\\/x", false, false},
      {u"/home/u/file", false, false},        {u"relative/file", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUrl(c.text), c.url) << Utf16ToUtf8(c.text);
    EXPECT_EQ(IsRootedPath(c.text), c.rooted) << Utf16ToUtf8(c.text);
  }
}

class FileStreamTest : public test::CountedTest {
 protected:
  DispatchClient NewClient() {
    m_files.push_back(CFileStream::Create());
    return DispatchClient(DispatchOf(m_files.back()->Identity()).Get());
  }
  std::u16string PathOf(const std::string& rel) const { return Utf8ToUtf16(m_dir / rel); }
  // A call that raises DISP_E_EXCEPTION carries its real code in the exception info's scode, so
  // that code is returned; any other call's own HRESULT is returned unchanged.
  static HRESULT ErrorOf(const CallResult& r) { return r.hr == DISP_E_EXCEPTION ? r.error.info().scode : r.hr; }

  test::TempDir m_dir;
  // Keeps every stream alive for the whole test, in creation order, so tests can reach a stream's
  // native interfaces by index: m_files[0] is the first client's stream.
  std::vector<ComPtr<CFileStream>> m_files;
};

// A rooted path or URL opened in mode 1 yields E_NOTIMPL; any other mode yields E_INVALIDARG. The
// scheme matches in either case.
TEST_F(FileStreamTest, OpenAnswersRootedPathsAndUrlsByMode) {
  DispatchClient file = NewClient();
  struct {
    const char16_t* path;
    short mode;
    HRESULT expected;
  } cases[] = {
      {u"\\page.tvx", 1, E_NOTIMPL},       {u"\\page.tvx", 3, E_INVALIDARG},
      {u"tarvel:/page.tvx", 1, E_NOTIMPL}, {u"TARVEL:/page.tvx", 1, E_NOTIMPL},
      {u"tarvel:/page.tvx", 2, E_INVALIDARG}, {u"http://127.0.0.1:1/x", 3, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    // CodePage is set before each Open so the checks after it show that the failed Open still
    // leaves Type at 2 and CodePage back at 0.
    ASSERT_EQ(file.Put(u"CodePage", Variant(65001)).hr, S_OK);
    EXPECT_EQ(ErrorOf(file.Call(u"Open", {Variant(c.path), Variant(c.mode)})), c.expected) << Utf16ToUtf8(c.path);
    EXPECT_EQ(file.Call(u"Type").value.get().iVal, 2);
    EXPECT_EQ(file.Call(u"CodePage").value.Int(), 0);
  }
}

TEST_F(FileStreamTest, OpenModesReadWriteAppendAndCreate) {
  DispatchClient file = NewClient();
  // Without a mode, Open does not create, so a missing file fails with the system's not-found
  // code.
  EXPECT_EQ(ErrorOf(file.Call(u"Open", {Variant(PathOf("new.txt"))})), kFileNotFound);
  // 2 + 16: write, creating the file.
  ASSERT_EQ(file.Call(u"Open", {Variant(PathOf("new.txt")), Variant(short(18))}).hr, S_OK);
  // Type reads 1 once a real file is open.
  EXPECT_EQ(file.Call(u"Type").value.get().iVal, 1);
  EXPECT_GT(file.Call(u"Handle").value.Int(), 0);
  ASSERT_EQ(file.Call(u"WriteText", {u"abc"}).hr, S_OK);
  // 2 + 8: write at the end.
  ASSERT_EQ(file.Call(u"Open", {Variant(PathOf("new.txt")), Variant(short(10))}).hr, S_OK);
  // Mode 10 puts the position at the end, after the 3 bytes written first, so the second write
  // appends.
  EXPECT_EQ(file.Call(u"Position").value.get().dblVal, 3.0);
  ASSERT_EQ(file.Call(u"WriteText", {u"def"}).hr, S_OK);
  ASSERT_EQ(file.Call(u"Close").hr, S_OK);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "new.txt"), "abcdef");
  // Read only: writing fails with the system's error and changes nothing.
  ASSERT_EQ(file.Call(u"Open", {Variant(PathOf("new.txt")), Variant(short(1))}).hr, S_OK);
  // The write's failure is the system's own error, so only its facility is checked, not its exact
  // code.
  EXPECT_EQ(IsWin32Facility(ErrorOf(file.Call(u"WriteText", {u"x"}))), true);
  EXPECT_EQ(file.Call(u"ReadLine").value.Text(), u"abcdef");
  EXPECT_EQ(test::ReadFileBytes(m_dir / "new.txt"), "abcdef");
}

// Create with false refuses an existing file and leaves its bytes alone; Create with no second
// argument truncates it to size 0.
TEST_F(FileStreamTest, CreateReplacesOrRefusesAnExistingFile) {
  m_dir.WriteFile("c.txt", "old content");
  DispatchClient file = NewClient();
  EXPECT_EQ(ErrorOf(file.Call(u"Create", {Variant(PathOf("c.txt")), Variant(false)})), kFileExists);
  EXPECT_EQ(test::ReadFileBytes(m_dir / "c.txt"), "old content");
  ASSERT_EQ(file.Call(u"Create", {Variant(PathOf("c.txt"))}).hr, S_OK);
  EXPECT_EQ(file.Call(u"Size").value.get().dblVal, 0.0);
  ASSERT_EQ(file.Call(u"WriteLine", {u"new"}).hr, S_OK);
  // Writing leaves the position after "new", so it is set back to 0 before reading.
  ASSERT_EQ(file.Put(u"Position", Variant(0.0)).hr, S_OK);
  EXPECT_EQ(file.Call(u"ReadLine").value.Text(), u"new");
}

// The third Open argument is the share mode. Each Open is judged against the writer's open handle.
TEST_F(FileStreamTest, ShareModesOfStreamsOnOneFile) {
  DispatchClient writer = NewClient();
  ASSERT_EQ(writer.Call(u"Create", {Variant(PathOf("s.txt"))}).hr, S_OK);  // shared for reading only
  DispatchClient other = NewClient();
  // Reading with share mode 3 fits the writer's handle, which shares reading.
  EXPECT_EQ(other.Call(u"Open", {Variant(PathOf("s.txt")), Variant(short(1)), Variant(short(3))}).hr, S_OK);
  // Mode 3 asks for writing, which the writer's read-only sharing refuses.
  EXPECT_EQ(ErrorOf(other.Call(u"Open", {Variant(PathOf("s.txt")), Variant(short(3))})), kSharingViolation);
  // A reader that refuses writers cannot join a writer.
  EXPECT_EQ(ErrorOf(other.Call(u"Open", {Variant(PathOf("s.txt")), Variant(short(1)), Variant(short(1))})),
            kSharingViolation);
  ASSERT_EQ(writer.Call(u"Close").hr, S_OK);
  // With the writer closed, a read-write open that shares nothing succeeds.
  EXPECT_EQ(other.Call(u"Open", {Variant(PathOf("s.txt")), Variant(short(3)), Variant(short(0))}).hr, S_OK);
}

// Two read-write opens of one file succeed with the default share mode; the lock then covers bytes
// 8 through 23, and only the stream holding it may lock that range again.
TEST_F(FileStreamTest, RegionLocksConflictBetweenStreams) {
  m_dir.WriteFile("l.bin", std::string(64, 'x'));
  DispatchClient a = NewClient();
  DispatchClient b = NewClient();
  ASSERT_EQ(a.Call(u"Open", {Variant(PathOf("l.bin")), Variant(short(3))}).hr, S_OK);
  ASSERT_EQ(b.Call(u"Open", {Variant(PathOf("l.bin")), Variant(short(3))}).hr, S_OK);
  IStream* first = m_files[0]->StreamInterface();
  IStream* second = m_files[1]->StreamInterface();
  ULARGE_INTEGER offset, length;
  offset.QuadPart = 8;
  length.QuadPart = 16;
  ASSERT_EQ(first->LockRegion(offset, length, LOCKTYPE_EXCLUSIVE), S_OK);
  // The second stream's lock on the same range fails while the first holds it.
  EXPECT_EQ(second->LockRegion(offset, length, LOCKTYPE_EXCLUSIVE), kLockViolation);
  ASSERT_EQ(first->UnlockRegion(offset, length, LOCKTYPE_EXCLUSIVE), S_OK);
  // Once the first stream unlocks, the same range can be locked by the second.
  EXPECT_EQ(second->LockRegion(offset, length, LOCKTYPE_EXCLUSIVE), S_OK);
}

TEST_F(FileStreamTest, StatisticsOfAFile) {
  m_dir.WriteFile("t.txt", "12345");
  m_dir.SetMTime("t.txt", 946684800);  // 2000-01-01 00:00:00 UTC
  DispatchClient file = NewClient();
  ASSERT_EQ(file.Call(u"Open", {Variant(PathOf("t.txt"))}).hr, S_OK);
  EXPECT_EQ(file.Call(u"Size").value.get().dblVal, 5.0);
  CallResult modified = file.Call(u"lastModify");
  ASSERT_EQ(modified.hr, S_OK);
  EXPECT_EQ(modified.value.vt(), VT_DATE);
  // A VT_DATE counts whole days in its integer part; the time set falls at midnight, so there is
  // no fraction.
  EXPECT_DOUBLE_EQ(modified.value.get().date, 36526.0);
  STATSTG stat{};
  ASSERT_EQ(m_files[0]->StreamInterface()->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, 1u);
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);
}

// IFileStream names its own members, with ids from 101, and passes every other name and id on to
// IBaseStream's dispatcher.
TEST_F(FileStreamTest, IFileStreamDispatchReachesEveryStreamMember) {
  DispatchClient file = NewClient();
  // Its own Open wins over IBaseStream's by name; the rest come from the base.
  EXPECT_EQ(file.IdOf(u"Open").second, 102);
  EXPECT_EQ(file.IdOf(u"create").second, 101);
  EXPECT_EQ(file.IdOf(u"ReadLine").second, 11);
  EXPECT_EQ(file.IdOf(u"setEOS").second, 23);
  // A member id that IFileStream's dispatcher does not know runs on IBaseStream's.
  CallResult memory = file.Invoke(8, DISPATCH_METHOD, {Variant(100)});
  EXPECT_EQ(memory.hr, S_OK);
  EXPECT_EQ(file.Call(u"Type").value.get().iVal, 3);
  // Attaching the stream to its own dispatch object yields E_NOTIMPL.
  EXPECT_EQ(ErrorOf(file.Call(u"Attach", {Variant(DispatchOf(m_files[0]->Identity()).Get())})), E_NOTIMPL);

  ComPtr<IUnknown> native;
  // The stream answers both class ids, its own and its base's.
  EXPECT_EQ(m_files[0]->QueryInterface(CLSID_FileStream, native.PutVoid()), S_OK);
  EXPECT_EQ(m_files[0]->QueryInterface(CLSID_BaseStream, native.PutVoid()), S_OK);
  ComPtr<IDispatch> base;
  ASSERT_EQ(m_files[0]->QueryInterface(IID_IBaseStream, base.PutVoid()), S_OK);
  // Through IBaseStream the name Open is the memory buffer's.
  EXPECT_EQ(DispatchClient(base.Get()).IdOf(u"Open").second, 8);
}

}  // namespace
}  // namespace qorv
