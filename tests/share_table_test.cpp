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
  const Result<int> first = OpenSharedFile(path, c.firstAccess, c.firstShare, CreateDisposition::kOpenExisting);
  ASSERT_TRUE(first);
  const Result<int> second = OpenSharedFile(path, c.secondAccess, c.secondShare, CreateDisposition::kOpenExisting);
  EXPECT_EQ(second.status().error, c.expected);
  if (second) {
    EXPECT_EQ(CloseSharedFile(*second).error, kErrorSuccess);
  }
  EXPECT_EQ(CloseSharedFile(*first).error, kErrorSuccess);
  // Once both are closed nothing is left in the way.
  const Result<int> again = OpenSharedFile(path, RW, 0, CreateDisposition::kOpenExisting);
  ASSERT_TRUE(again) << again.error().Describe();
  EXPECT_TRUE(CloseSharedFile(*again));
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
  const Result<int> reader = OpenSharedFile(path, R, kFileShareRead, CreateDisposition::kOpenExisting);
  ASSERT_TRUE(reader);
  EXPECT_EQ(OpenSharedFile(path, RW, kFileShareRead, CreateDisposition::kCreateAlways).status().error,
            kErrorSharingViolation);
  EXPECT_EQ(test::ReadFileBytes(path), "precious");
  EXPECT_TRUE(CloseSharedFile(*reader));
}

TEST_F(SharedFiles, DispositionsAndTheirErrors) {
  const std::string path = m_dir / "new.bin";
  EXPECT_EQ(OpenSharedFile(path, R, 3, CreateDisposition::kOpenExisting).status().error, kErrorFileNotFound);
  const Result<int> fd = OpenSharedFile(path, RW, 3, CreateDisposition::kCreateNew);
  ASSERT_TRUE(fd);
  EXPECT_TRUE(CloseSharedFile(*fd));
  const Status exists = OpenSharedFile(path, RW, 3, CreateDisposition::kCreateNew).status();
  EXPECT_EQ(exists.error, kErrorFileExists);
  EXPECT_EQ(exists.path, path);  // the failure names the file
  EXPECT_EQ(OpenSharedFile(m_dir.Path(), R, 3, CreateDisposition::kOpenExisting).status().error, kErrorAccessDenied);
}

TEST_F(SharedFiles, OverlappingRegionLocksOfTwoOpensConflict) {
  m_dir.WriteFile("locked.bin", std::string(100, 'x'));
  const std::string path = m_dir / "locked.bin";
  const Result<int> openA = OpenSharedFile(path, RW, 3, CreateDisposition::kOpenExisting);
  const Result<int> openB = OpenSharedFile(path, RW, 3, CreateDisposition::kOpenExisting);
  ASSERT_TRUE(openA);
  ASSERT_TRUE(openB);
  const int a = *openA, b = *openB;
  EXPECT_EQ(LockFileRegion(a, 10, 20).error, kErrorSuccess);
  EXPECT_EQ(LockFileRegion(b, 25, 10).error, kErrorLockViolation);
  EXPECT_EQ(LockFileRegion(b, 30, 10).error, kErrorSuccess);  // touching, not overlapping
  EXPECT_EQ(LockFileRegion(b, 0, 0).error, kErrorSuccess);    // nothing to lock
  EXPECT_EQ(UnlockFileRegion(a, 10, 20).error, kErrorSuccess);
  EXPECT_EQ(LockFileRegion(b, 25, 5).error, kErrorSuccess);
  EXPECT_EQ(LockFileRegion(a, uint64_t(INT64_MAX), 2).error, kErrorInvalidParameter);
  EXPECT_TRUE(CloseSharedFile(a));
  EXPECT_TRUE(CloseSharedFile(b));
}

TEST_F(SharedFiles, TimesAreHundredNanosecondsSince1601) {
  EXPECT_EQ(FileTimeFromUnix(0, 0).dwHighDateTime, 0x019DB1DEu);
  EXPECT_EQ(FileTimeFromUnix(0, 0).dwLowDateTime, 0xD53E8000u);
  m_dir.WriteFile("t.bin", "12345");
  m_dir.SetMTime("t.bin", 1700000000);
  const Result<int> fd = OpenSharedFile(m_dir / "t.bin", R, 3, CreateDisposition::kOpenExisting);
  ASSERT_TRUE(fd);
  const Result<FileTimes> got = GetFileTimes(*fd);
  ASSERT_TRUE(got);
  const FileTimes& times = *got;
  EXPECT_EQ(times.size, 5u);
  const uint64_t written = (uint64_t(times.written.dwHighDateTime) << 32) | times.written.dwLowDateTime;
  EXPECT_EQ(written, 116444736000000000ull + 1700000000ull * 10000000ull);
  EXPECT_TRUE(CloseSharedFile(*fd));
}

}  // namespace
}  // namespace qorv
