// The memory stream with an overflow file: where the bytes go, reading
// across the memory/file boundary, 32-bit positions and sizes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "objects/streams/buffer_stream.h"
#include "objects/streams/stream_storage.h"
#include "platform/com/com_ptr.h"
#include "platform/win32_error.h"
#include "support/object_count_guard.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

// One past the largest 32-bit value; positions and sizes at or above it are refused with
// DISP_E_OVERFLOW, while k4GiB - 1 is the largest size the stream accepts.
constexpr ULONGLONG k4GiB = 0x100000000ull;

// Seek takes a signed 64-bit offset, so negative values move back from the chosen origin.
LARGE_INTEGER Offset(int64_t value) {
  LARGE_INTEGER offset;
  offset.QuadPart = value;
  return offset;
}

ULARGE_INTEGER Size(ULONGLONG value) {
  ULARGE_INTEGER size;
  size.QuadPart = value;
  return size;
}

// Bytes count up from first and wrap modulo 256, since BYTE is unsigned; Counting(3, 1) gives 1,
// 2, 3.
std::vector<BYTE> Counting(size_t count, BYTE first = 0) {
  std::vector<BYTE> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

class BufferStreamTest : public test::CountedTest {
 protected:
  // CreateBufferStream hands back a raw IStream whose reference the ComPtr adopts rather than adds
  // to, so it is released once. The static_cast relies on the object being a CBufferStream, which
  // exposes MemoryBytes, FileBytes and HasOverflowFile.
  ComPtr<CBufferStream> Make(ULONG limit) {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateBufferStream(limit, &raw), S_OK);
    return ComPtr<CBufferStream>::Adopt(static_cast<CBufferStream*>(raw));
  }
  // STATFLAG_NONAME asks for no name string, so nothing has to be freed afterwards.
  static ULONGLONG StatSize(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(STGTY_LOCKBYTES));
    return stat.cbSize.QuadPart;
  }
  // Seeking zero bytes from the current position reports where the stream is without moving it;
  // the value is cut to ULONG because the stream's positions stay within 32 bits.
  static ULONG Position(IStream* stream) {
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &position), S_OK);
    return ULONG(position.QuadPart);
  }
  // The vector is trimmed to the bytes actually read, so a read running past the end gives a
  // shorter or empty result while S_OK is still expected.
  static std::vector<BYTE> ReadFrom(IStream* stream, ULONG offset, ULONG count) {
    EXPECT_EQ(stream->Seek(Offset(offset), STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<BYTE> bytes(count);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), count, &read), S_OK);
    bytes.resize(read);
    return bytes;
  }
};

// The first limit bytes stay in memory and the rest go to the file: limit 10 with 25 bytes keeps
// 10 and spills 15. Writing exactly the limit makes no file, and limit 0 keeps everything in
// memory.
TEST_F(BufferStreamTest, BytesBeyondTheLimitGoToTheOverflowFile) {
  struct Case {
    ULONG limit;
    size_t written;
    ULONG inMemory;
    bool file;
    ULONGLONG inFile;
  } const cases[] = {
      {10, 25, 10, true, 15},
      {10, 10, 10, false, 0},
      {10, 11, 10, true, 1},
      {0, 25, 25, false, 0},
      {0, 3 * 4096 + 7, 3 * 4096 + 7, false, 0},
      {5000, 3 * 4096, 5000, true, 3 * 4096 - 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.written << " bytes");
    auto stream = Make(c.limit);
    const auto bytes = Counting(c.written, 1);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(Position(stream.Get()), c.written);
    EXPECT_EQ(stream->MemoryBytes(), c.inMemory);
    EXPECT_EQ(stream->HasOverflowFile(), c.file);
    EXPECT_EQ(stream->FileBytes(), c.inFile);
    EXPECT_EQ(StatSize(stream.Get()), c.written);
    // Asking for 100 bytes more than were written shows that a read stops at the stream's end.
    EXPECT_EQ(ReadFrom(stream.Get(), 0, ULONG(c.written) + 100), bytes);
  }
}

TEST_F(BufferStreamTest, ReadsAndWritesAcrossTheLimit) {
  auto stream = Make(10);
  auto bytes = Counting(25);
  ASSERT_EQ(stream->Write(bytes.data(), 25, nullptr), S_OK);
  // Straddling the boundary in both directions.
  EXPECT_EQ(ReadFrom(stream.Get(), 5, 10), std::vector<BYTE>(bytes.begin() + 5, bytes.begin() + 15));
  // The read of 10 bytes from offset 5 leaves the position at 15, after the memory/file boundary.
  EXPECT_EQ(Position(stream.Get()), 15u);
  const BYTE patch[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  // The 6-byte patch at offset 7 covers bytes 7 to 12 and so crosses the 10-byte limit.
  ASSERT_EQ(stream->Seek(Offset(7), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->Write(patch, 6, nullptr), S_OK);
  // The same patch is copied into the expected bytes so that one read can check both parts.
  std::copy(patch, patch + 6, bytes.begin() + 7);
  EXPECT_EQ(ReadFrom(stream.Get(), 0, 25), bytes);
  // Past the end: nothing, and success.
  EXPECT_TRUE(ReadFrom(stream.Get(), 40, 5).empty());
  // A seek past the end is allowed, and the empty read does not move the position back.
  EXPECT_EQ(Position(stream.Get()), 40u);
  // Writing past the end extends the file; the gap is not defined.
  ASSERT_EQ(stream->Write(patch, 2, nullptr), S_OK);
  // Two bytes written at offset 40 make the size 42.
  EXPECT_EQ(StatSize(stream.Get()), 42u);
  EXPECT_EQ(ReadFrom(stream.Get(), 40, 2), std::vector<BYTE>(patch, patch + 2));
}

TEST_F(BufferStreamTest, SetSizeMovesTheBoundaryAndDropsTheFile) {
  auto stream = Make(10);
  const auto bytes = Counting(25);
  ASSERT_EQ(stream->Write(bytes.data(), 25, nullptr), S_OK);

  // With limit 10, a size of 18 leaves 8 bytes in the file.
  EXPECT_EQ(stream->SetSize(Size(18)), S_OK);
  EXPECT_EQ(stream->FileBytes(), 8u);
  EXPECT_EQ(StatSize(stream.Get()), 18u);
  EXPECT_EQ(stream->SetSize(Size(40)), S_OK);
  EXPECT_EQ(StatSize(stream.Get()), 40u);
  // After growing to 40 only the first 18 bytes are defined, so only they are compared.
  EXPECT_EQ(ReadFrom(stream.Get(), 0, 18), std::vector<BYTE>(bytes.begin(), bytes.begin() + 18));

  // Shrinking below the limit drops the overflow file altogether.
  EXPECT_EQ(stream->SetSize(Size(5)), S_OK);
  EXPECT_FALSE(stream->HasOverflowFile());
  EXPECT_EQ(StatSize(stream.Get()), 5u);
  EXPECT_EQ(ReadFrom(stream.Get(), 0, 25), std::vector<BYTE>(bytes.begin(), bytes.begin() + 5));

  // Above the limit only a file can take the bytes, and there is none.
  EXPECT_EQ(stream->SetSize(Size(30)), HRESULT_FROM_WIN32(kErrorInvalidHandle));
  EXPECT_EQ(StatSize(stream.Get()), 5u);
  // Up to the limit the memory takes it.
  EXPECT_EQ(stream->SetSize(Size(10)), S_OK);
  EXPECT_EQ(StatSize(stream.Get()), 10u);
  EXPECT_FALSE(stream->HasOverflowFile());
}

TEST_F(BufferStreamTest, WithoutLimitNothingEverGoesToAFile) {
  auto stream = Make(0);
  const auto bytes = Counting(200);
  // With no limit, seeking to 100000 and writing 200 bytes, then growing to 300000, keeps every
  // byte in memory.
  ASSERT_EQ(stream->Seek(Offset(100000), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->Write(bytes.data(), 200, nullptr), S_OK);
  EXPECT_EQ(stream->SetSize(Size(300000)), S_OK);
  EXPECT_FALSE(stream->HasOverflowFile());
  EXPECT_EQ(stream->MemoryBytes(), 300000u);
  EXPECT_EQ(ReadFrom(stream.Get(), 100000, 200), bytes);
}

TEST_F(BufferStreamTest, SeekComputesIn64BitsAndRefusesWhatDoesNotFit) {
  auto stream = Make(10);
  const auto bytes = Counting(25);
  ASSERT_EQ(stream->Write(bytes.data(), 25, nullptr), S_OK);
  // The cases run in order on one stream, each starting where the one before left it, and a
  // refused seek leaves the position unchanged. From 0, -4 from the current position would give
  // -1, so the stream stays at 3; from 0xFFFFFFFF, +1 would reach 2^32. Origin 3 is none of SET,
  // CUR or END.
  struct Case {
    int64_t offset;
    DWORD origin;
    HRESULT result;
    ULONG position;  // after the call
  } const cases[] = {
      {-10, STREAM_SEEK_END, S_OK, 15},
      {-25, STREAM_SEEK_END, S_OK, 0},
      {-26, STREAM_SEEK_END, DISP_E_OVERFLOW, 0},
      {3, STREAM_SEEK_CUR, S_OK, 3},
      {-4, STREAM_SEEK_CUR, DISP_E_OVERFLOW, 3},
      {0xFFFFFFFF, STREAM_SEEK_SET, S_OK, 0xFFFFFFFF},
      {1, STREAM_SEEK_CUR, DISP_E_OVERFLOW, 0xFFFFFFFF},
      {int64_t(k4GiB), STREAM_SEEK_SET, DISP_E_OVERFLOW, 0xFFFFFFFF},
      {INT64_MAX, STREAM_SEEK_END, DISP_E_OVERFLOW, 0xFFFFFFFF},
      {100, STREAM_SEEK_END, S_OK, 125},
      {0, 3, STG_E_INVALIDFUNCTION, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
    // The preset value is checked only when the seek succeeds.
    ULARGE_INTEGER reported{};
    reported.QuadPart = 77;
    EXPECT_EQ(stream->Seek(Offset(c.offset), c.origin, &reported), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(reported.QuadPart, c.position);
    }
    EXPECT_EQ(Position(stream.Get()), c.position);
  }
}

TEST_F(BufferStreamTest, PositionsAndSizesStayWithin32Bits) {
  auto stream = Make(0);
  const auto bytes = Counting(32);
  // From 0xFFFFFFF0, 32 bytes would end past 2^32 - 1, so the write is refused and nothing is
  // written; 15 bytes end exactly at 0xFFFFFFFF and are accepted.
  ASSERT_EQ(stream->Seek(Offset(0xFFFFFFF0), STREAM_SEEK_SET, nullptr), S_OK);
  ULONG written = 99;
  EXPECT_EQ(stream->Write(bytes.data(), 32, &written), DISP_E_OVERFLOW);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->Write(bytes.data(), 15, &written), S_OK);
  EXPECT_EQ(Position(stream.Get()), 0xFFFFFFFFu);

  EXPECT_EQ(stream->SetSize(Size(k4GiB)), DISP_E_OVERFLOW);
  EXPECT_EQ(stream->SetSize(Size(k4GiB + 5)), DISP_E_OVERFLOW);
  // The largest size: pages that were never written take no memory.
  EXPECT_EQ(stream->SetSize(Size(k4GiB - 1)), S_OK);
  EXPECT_EQ(StatSize(stream.Get()), k4GiB - 1);
  EXPECT_EQ(stream->SetSize(Size(0)), S_OK);
  EXPECT_EQ(StatSize(stream.Get()), 0u);

  // With limit 10, growing to the largest size puts all but 10 bytes, k4GiB - 11, in the overflow
  // file.
  auto spilling = Make(10);
  ASSERT_EQ(spilling->Write(bytes.data(), 20, nullptr), S_OK);
  EXPECT_EQ(spilling->SetSize(Size(k4GiB)), DISP_E_OVERFLOW);
  EXPECT_EQ(spilling->SetSize(Size(k4GiB - 1)), S_OK);
  EXPECT_EQ(spilling->FileBytes(), k4GiB - 1 - 10);
  EXPECT_EQ(StatSize(spilling.Get()), k4GiB - 1);
}

TEST_F(BufferStreamTest, TheOtherMembersAreNotImplemented) {
  auto stream = Make(10);
  // Clone starts with a non-null out pointer so the test can see it cleared to null on failure.
  IStream* copy = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(stream->Clone(&copy), E_NOTIMPL);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(stream->CopyTo(stream.Get(), Size(1), nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(Size(0), Size(1), LOCKTYPE_WRITE), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(Size(0), Size(1), LOCKTYPE_WRITE), E_NOTIMPL);
  ComPtr<IStream> asStream;
  // QueryInterface gives IStream but refuses IDispatch.
  EXPECT_EQ(stream->QueryInterface(IID_IStream, asStream.PutVoid()), S_OK);
  ComPtr<IUnknown> none;
  EXPECT_EQ(stream->QueryInterface(IID_IDispatch, none.PutVoid()), E_NOINTERFACE);
}

// Points $TMPDIR somewhere for one test.
class TmpDirScope {
 public:
  // Any earlier TMPDIR is kept so the destructor can restore it, or unset the variable if there
  // was none.
  explicit TmpDirScope(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TmpDirScope() {
    if (m_old) setenv("TMPDIR", m_old->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> m_old;
};

TEST_F(BufferStreamTest, TheOverflowFileLeavesNoNameBehind) {
  test::TempDir folder;
  const auto bytes = Counting(64);
  {
    TmpDirScope tmp(folder.Path());
    auto stream = Make(16);
    ASSERT_EQ(stream->Write(bytes.data(), 64, nullptr), S_OK);
    EXPECT_TRUE(stream->HasOverflowFile());
    // The stream already holds overflow bytes, yet the folder it was pointed at stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  }
  // A temporary folder that does not exist: the system's /tmp serves.
  TmpDirScope missing(folder / "missing");
  auto stream = Make(16);
  ASSERT_EQ(stream->Write(bytes.data(), 64, nullptr), S_OK);
  // 64 bytes with limit 16 put 48 in the file.
  EXPECT_EQ(stream->FileBytes(), 48u);
  EXPECT_EQ(ReadFrom(stream.Get(), 0, 64), bytes);
}

// Lets files of this process grow to a given size only.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    // Only the soft limit is lowered, and SIGXFSZ is ignored so that going past it fails the write
    // instead of ending the process. The destructor puts back both the limit and the handler.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

// Ten bytes go to memory and the file stops at 100, so 110 bytes are written before the disk-full
// error. The written count, position and size all report 110, and a 200-byte read returns only
// those.
TEST_F(BufferStreamTest, AFailingFileWriteAdvancesByWhatWasWritten) {
  auto stream = Make(10);
  const auto bytes = Counting(200);
  ULONG written = 0;
  {
    FileSizeLimit limit(100);
    EXPECT_EQ(stream->Write(bytes.data(), 200, &written), HRESULT_FROM_WIN32(kErrorDiskFull));
  }
  EXPECT_EQ(written, 110u);
  EXPECT_EQ(Position(stream.Get()), 110u);
  EXPECT_EQ(StatSize(stream.Get()), 110u);
  EXPECT_EQ(ReadFrom(stream.Get(), 0, 200), std::vector<BYTE>(bytes.begin(), bytes.begin() + 110));
}

}  // namespace
}  // namespace qorv
