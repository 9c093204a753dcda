// The error currency: errno onto the Win32 numbers users and scripts see,
// Status texts, and the value-or-Status type.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/status.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Several errno values collapse onto one Win32 number, for example ENOSPC, EDQUOT and EFBIG all
// give kErrorDiskFull, and EXDEV, which has no row of its own in the mapping, gives the general
// failure.
TEST(Win32Error, EachErrnoMapsToTheNumberUsersKnow) {
  const struct {
    int err;
    uint32_t code;
  } cases[] = {
      {0, kErrorSuccess},
      {ENOENT, kErrorFileNotFound},
      {ENOTDIR, kErrorPathNotFound},
      {ELOOP, kErrorPathNotFound},
      {EMFILE, kErrorTooManyOpenFiles},
      {ENFILE, kErrorTooManyOpenFiles},
      {EACCES, kErrorAccessDenied},
      {EPERM, kErrorAccessDenied},
      {EROFS, kErrorAccessDenied},
      {EBADF, kErrorInvalidHandle},
      {ENOMEM, kErrorNotEnoughMemory},
      {EIO, kErrorGenFailure},
      {ENOSPC, kErrorDiskFull},
      {EDQUOT, kErrorDiskFull},
      {EFBIG, kErrorDiskFull},
      {EEXIST, kErrorFileExists},
      {EINVAL, kErrorInvalidParameter},
      {ENAMETOOLONG, kErrorFilenameTooLong},
      {ENOTEMPTY, kErrorDirNotEmpty},
      {EBUSY, kErrorBusy},
      {ETXTBSY, kErrorBusy},
      {EISDIR, kErrorDirectory},
      {EOVERFLOW, kErrorArithmeticOverflow},
      {ENOSYS, kErrorInvalidFunction},
      {EOPNOTSUPP, kErrorNotSupported},
      {EXDEV, kErrorGenFailure},  // anything unlisted is the general failure
  };
  // The errno goes into each failure message, so a mismatch names the row that broke.
  for (const auto& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(Win32Error, EveryNumberHasATextAndTheProgramsOwnReadAsWritten) {
  // Success reads as empty text, while numbers that come from the system read as the strerror text
  // of their errno, so kErrorDiskFull reads as ENOSPC's text.
  EXPECT_EQ(Win32ErrorText(kErrorSuccess), "");
  EXPECT_EQ(Win32ErrorText(kErrorDiskFull), std::strerror(ENOSPC));
  EXPECT_EQ(Win32ErrorText(kErrorFileNotFound), std::strerror(ENOENT));
  // Numbers with no errno behind them carry fixed English texts, which are compared word for word.
  EXPECT_EQ(Win32ErrorText(kErrorHandleEof), "Reached the end of the file");
  EXPECT_EQ(Win32ErrorText(kErrorInvalidData), "The data is invalid");
  EXPECT_EQ(Win32ErrorText(kErrorOpenFailed),
            "It is not a regular file (a pipe, socket or device), so it cannot be packed");
}

TEST(StatusTest, DescribesAndConvertsToAnHResult) {
  // FromErrno maps ENOSPC to kErrorDiskFull, and Describe joins the path, the context and the
  // system text with ": " between them.
  const Status full = Status::FromErrno("/x/out.tvl", ENOSPC, "Cannot write");
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(full.error, uint32_t(kErrorDiskFull));
  EXPECT_EQ(full.Describe(), std::string("/x/out.tvl: Cannot write: ") + std::strerror(ENOSPC));
  // ToHResult wraps the Win32 number with HRESULT_FROM_WIN32, and a success gives S_OK.
  EXPECT_EQ(ToHResult(full), HRESULT_FROM_WIN32(kErrorDiskFull));
  EXPECT_EQ(ToHResult(Status::Success()), S_OK);
  // A failure without a number is still a failure.
  EXPECT_EQ(Status::Failure("", 0, "odd").error, uint32_t(kErrorGenFailure));
  // With an empty path Describe gives the message alone, with no leading separator.
  EXPECT_EQ(Status::Failure("", 0, "odd").Describe(), "odd");
}

TEST(ResultTest, HoldsAValueOrTheFailure) {
  // A Result built from a value converts to true and reaches the value through * and ->, with an
  // ok status.
  Result<std::string> good = std::string("data");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, "data");
  EXPECT_EQ(good->size(), 4u);
  EXPECT_TRUE(good.status().ok());

  // A Result built from a failed Status converts to false, error() hands back that Status, and
  // value_or gives the fallback.
  Result<std::string> bad = Status::Failure("/a", kErrorAccessDenied, "no");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().error, uint32_t(kErrorAccessDenied));
  EXPECT_EQ(bad.status().Describe(), "/a: no");
  EXPECT_EQ(bad.value_or("fallback"), "fallback");

  // Success given where a failure was meant must not pass as a value.
  Result<int> confused = Status::Success();
  // The Result holds neither a value nor a success: error() reports a failure.
  EXPECT_FALSE(confused);
  EXPECT_FALSE(confused.error().ok());

  // Move-only values move out.
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  // Dereferencing the moved-from Result hands over the unique_ptr itself, so a type that cannot be
  // copied still comes out.
  std::unique_ptr<int> taken = *std::move(owned);
  EXPECT_EQ(*taken, 7);
}

}  // namespace
}  // namespace qorv
