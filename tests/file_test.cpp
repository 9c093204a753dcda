// CFile and CMemFile report every failed operation as a Status naming the
// file, with the Win32 number and text of what the system said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/file.h"
#include "platform/win32_error.h"
#include "support/mem_file.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

// Each case returns the Status of its last step; a step before it that fails returns its own
// Status, so every case must fail. The loop checks the system error number, the path named and
// that the message is exactly that number's Win32 text.
TEST(File, EachFailedOperationSaysWhichFileAndWhy) {
  test::TempDir dir;
  dir.WriteFile("data", "abc");
  dir.MakeDir("sub");
  const std::string data = dir / "data";
  struct Case {
    const char* what;
    std::function<Status()> run;
    std::string path;
    uint32_t error;
  } const cases[] = {
      {"open a missing file", [&] { CFile f; return f.Open(dir / "missing", CFile::modeRead); }, dir / "missing",
       kErrorFileNotFound},
      {"open a folder", [&] { CFile f; return f.Open(dir / "sub", CFile::modeRead); }, dir / "sub", kErrorAccessDenied},
      {"write a file opened for reading",
       [&] {
         CFile f;
         // The open's failure is returned only if it fails, so the case then checks the open's
         // Status instead of the write's.
         if (Status s = f.Open(data, CFile::modeRead); !s) return s;
         return f.Write("x", 1);
       },
       data, kErrorInvalidHandle},
      {"read a file opened for writing",
       [&] {
         CFile f;
         if (Status s = f.Open(data, CFile::modeWrite); !s) return s;
         char c;
         return f.Read(&c, 1).status();
       },
       data, kErrorInvalidHandle},
      {"seek before the start",
       [&] {
         CFile f;
         if (Status s = f.Open(data, CFile::modeRead); !s) return s;
         return f.Seek(-1, CFile::begin).status();
       },
       data, kErrorInvalidParameter},
      {"close a descriptor closed behind its back",
       [&] {
         CFile f;
         if (Status s = f.Open(data, CFile::modeRead); !s) return s;
         ::close(f.Handle());
         // The descriptor is already closed, so Close reports an invalid handle.
         return f.Close();
       },
       data, kErrorInvalidHandle},
      {"seek a memory file before its start", [] { test::CMemFile m; return m.Seek(-1, CFile::end).status(); }, "",
       kErrorInvalidParameter},
  };
  // The memory-file case names no file, so its expected path is empty.
  for (const Case& c : cases) {
    const Status s = c.run();
    EXPECT_FALSE(s) << c.what;
    EXPECT_EQ(s.error, c.error) << c.what;
    EXPECT_EQ(s.path, c.path) << c.what;
    EXPECT_EQ(s.message, Win32ErrorText(c.error)) << c.what;
  }
}

TEST(File, ReadsToTheEndAndWritesWhatItIsGiven) {
  test::TempDir dir;
  CFile out;
  ASSERT_TRUE(out.Open(dir / "f", CFile::modeWrite | CFile::modeCreate));
  ASSERT_TRUE(out.Write("hello", 5));
  ASSERT_TRUE(out.Close());

  CFile in;
  ASSERT_TRUE(in.Open(dir / "f", CFile::modeRead));
  EXPECT_EQ(in.GetLength().value_or(0), 5u);
  char buffer[8] = {};
  // The buffer holds 8 bytes, so one read gets all 5; the second read at the end succeeds and
  // returns 0, not an error.
  const Result<size_t> first = in.Read(buffer, sizeof buffer);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(buffer, *first), "hello");
  const Result<size_t> second = in.Read(buffer, sizeof buffer);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);

  // The memory file is made with 4, yet it takes a 5-byte write, and reading from position 1
  // returns the last 4 bytes.
  test::CMemFile mem(4);
  ASSERT_TRUE(mem.Write("hello", 5));
  ASSERT_EQ(mem.Seek(1, CFile::begin).value_or(0), 1u);
  const Result<size_t> got = mem.Read(buffer, sizeof buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, *got), "ello");
  // A memory file cannot open a path, even one that exists.
  EXPECT_FALSE(mem.Open(dir / "f", CFile::modeRead));
}

}  // namespace
}  // namespace qorv
