// Share modes and region locks between opens of one file in this process,
// and the file times taken from statx.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/share_table.h"
#include "platform/win32_error.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

constexpr uint32_t R = kGenericRead, W = kGenericWrite, RW = kGenericRead | kGenericWrite;

struct ShareCase {
  uint32_t firstAccess, firstShare, secondAccess, secondShare;
  uint32_t expected;  // Win32 error of the second open
};

class ShareModes : public ::testing::TestWithParam<ShareCase> {
 protected:
  test::TempDir m_dir;
};

TEST_P(ShareModes, ASecondOpenMustFitTheFirstOnesShareModeAndViceVersa) {
  const ShareCase& c = GetParam();
  m_dir.WriteFile("f.bin", "data");
  const std::string path = m_dir / "f.bin";
  uint32_t error = 0;
  const int first = OpenSharedFile(path, c.firstAccess, c.firstShare, CreateDisposition::kOpenExisting, error);
  ASSERT_GE(first, 0);
  const int second = OpenSharedFile(path, c.secondAccess, c.secondShare, CreateDisposition::kOpenExisting, error);
  EXPECT_EQ(error, c.expected);
  EXPECT_EQ(second >= 0, c.expected == kErrorSuccess);
  if (second >= 0) {
    EXPECT_EQ(CloseSharedFile(second), kErrorSuccess);
  }
  EXPECT_EQ(CloseSharedFile(first), kErrorSuccess);
  // Once both are closed nothing is left in the way.
  const int again = OpenSharedFile(path, RW, 0, CreateDisposition::kOpenExisting, error);
  EXPECT_GE(again, 0);
  CloseSharedFile(again);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareModes,
                         ::testing::Values(ShareCase{R, kFileShareRead, R, kFileShareRead, kErrorSuccess},
                                           ShareCase{R, kFileShareRead, W, 3, kErrorSharingViolation},
                                           ShareCase{RW, 3, R, kFileShareRead, kErrorSharingViolation},
                                           ShareCase{RW, 3, RW, 3, kErrorSuccess},
                                           ShareCase{W, 0, R, 3, kErrorSharingViolation},
                                           ShareCase{R, kFileShareWrite, R, 3, kErrorSharingViolation},
                                           ShareCase{R, kFileShareWrite | kFileShareRead, W, 0, kErrorSharingViolation},
                                           ShareCase{R, kFileShareWrite | kFileShareRead, W, 1, kErrorSuccess},
                                           ShareCase{0, 0, R, 3, kErrorSuccess},
                                           ShareCase{R, 0, 0, 0, kErrorSuccess}));

class SharedFiles : public ::testing::Test {
 protected:
  test::TempDir m_dir;
};

TEST_F(SharedFiles, CreateAlwaysDoesNotTruncateAFileItMayNotOpen) {
  m_dir.WriteFile("keep.bin", "precious");
  const std::string path = m_dir / "keep.bin";
  uint32_t error = 0;
  const int reader = OpenSharedFile(path, R, kFileShareRead, CreateDisposition::kOpenExisting, error);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(OpenSharedFile(path, RW, kFileShareRead, CreateDisposition::kCreateAlways, error), -1);
  EXPECT_EQ(error, kErrorSharingViolation);
  EXPECT_EQ(test::ReadFileBytes(path), "precious");
  CloseSharedFile(reader);
}

TEST_F(SharedFiles, DispositionsAndTheirErrors) {
  const std::string path = m_dir / "new.bin";
  uint32_t error = 0;
  EXPECT_EQ(OpenSharedFile(path, R, 3, CreateDisposition::kOpenExisting, error), -1);
  EXPECT_EQ(error, kErrorFileNotFound);
  int fd = OpenSharedFile(path, RW, 3, CreateDisposition::kCreateNew, error);
  ASSERT_GE(fd, 0);
  CloseSharedFile(fd);
  EXPECT_EQ(OpenSharedFile(path, RW, 3, CreateDisposition::kCreateNew, error), -1);
  EXPECT_EQ(error, kErrorFileExists);
  EXPECT_EQ(OpenSharedFile(m_dir.Path(), R, 3, CreateDisposition::kOpenExisting, error), -1);
  EXPECT_EQ(error, kErrorAccessDenied);
}

TEST_F(SharedFiles, OverlappingRegionLocksOfTwoOpensConflict) {
  m_dir.WriteFile("locked.bin", std::string(100, 'x'));
  const std::string path = m_dir / "locked.bin";
  uint32_t error = 0;
  const int a = OpenSharedFile(path, RW, 3, CreateDisposition::kOpenExisting, error);
  const int b = OpenSharedFile(path, RW, 3, CreateDisposition::kOpenExisting, error);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(LockFileRegion(a, 10, 20), kErrorSuccess);
  EXPECT_EQ(LockFileRegion(b, 25, 10), kErrorLockViolation);
  EXPECT_EQ(LockFileRegion(b, 30, 10), kErrorSuccess);  // touching, not overlapping
  EXPECT_EQ(LockFileRegion(b, 0, 0), kErrorSuccess);    // nothing to lock
  EXPECT_EQ(UnlockFileRegion(a, 10, 20), kErrorSuccess);
  EXPECT_EQ(LockFileRegion(b, 25, 5), kErrorSuccess);
  EXPECT_EQ(LockFileRegion(a, uint64_t(INT64_MAX), 2), kErrorInvalidParameter);
  CloseSharedFile(a);
  CloseSharedFile(b);
}

TEST_F(SharedFiles, TimesAreHundredNanosecondsSince1601) {
  EXPECT_EQ(FileTimeFromUnix(0, 0).dwHighDateTime, 0x019DB1DEu);
  EXPECT_EQ(FileTimeFromUnix(0, 0).dwLowDateTime, 0xD53E8000u);
  m_dir.WriteFile("t.bin", "12345");
  m_dir.SetMTime("t.bin", 1700000000);
  uint32_t error = 0;
  const int fd = OpenSharedFile(m_dir / "t.bin", R, 3, CreateDisposition::kOpenExisting, error);
  ASSERT_GE(fd, 0);
  FileTimes times;
  ASSERT_EQ(GetFileTimes(fd, times), kErrorSuccess);
  EXPECT_EQ(times.size, 5u);
  const uint64_t written = (uint64_t(times.written.dwHighDateTime) << 32) | times.written.dwLowDateTime;
  EXPECT_EQ(written, 116444736000000000ull + 1700000000ull * 10000000ull);
  CloseSharedFile(fd);
}

}  // namespace
}  // namespace qorv
