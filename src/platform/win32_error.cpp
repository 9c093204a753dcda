#include "platform/win32_error.h"

#include <cerrno>
#include <cstring>

namespace qorv {
namespace {

struct Mapping {
  int err;
  uint32_t code;
};

// First match wins in both directions, so the errno given for a code is the
// one whose C library text describes it best.
constexpr Mapping kMappings[] = {
    {ENOENT, kErrorFileNotFound},   {ENOTDIR, kErrorPathNotFound},      {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles}, {EACCES, kErrorAccessDenied},     {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},    {EBADF, kErrorInvalidHandle},       {ENOMEM, kErrorNotEnoughMemory},
    {EIO, kErrorGenFailure},        {ENOSPC, kErrorDiskFull},           {EDQUOT, kErrorDiskFull},
    {EFBIG, kErrorDiskFull},        {EEXIST, kErrorFileExists},         {EINVAL, kErrorInvalidParameter},
    {ENAMETOOLONG, kErrorFilenameTooLong}, {ENOTEMPTY, kErrorDirNotEmpty}, {EBUSY, kErrorBusy},
    {ETXTBSY, kErrorBusy},          {EISDIR, kErrorDirectory},          {EOVERFLOW, kErrorArithmeticOverflow},
    {ENOSYS, kErrorInvalidFunction}, {EOPNOTSUPP, kErrorNotSupported},  {ELOOP, kErrorPathNotFound},
};

}  // namespace

uint32_t Win32ErrorFromErrno(int err) {
  if (err == 0) return kErrorSuccess;
  for (const Mapping& m : kMappings)
    if (m.err == err) return m.code;
  return kErrorGenFailure;
}

std::string Win32ErrorText(uint32_t code) {
  switch (code) {
    case kErrorSuccess: return {};
    case kErrorSharingViolation: return "The file is in use by this build and cannot be opened";
    case kErrorLockViolation: return "Another process has locked the file (another build is writing it)";
    case kErrorHandleEof: return "Reached the end of the file";
    case kErrorInvalidData: return "The data is invalid";
    case kErrorArithmeticOverflow: return "The file or the package is too large (4 GiB or more)";
    case kErrorGenFailure: return "Input/output error";
    case kErrorOpenFailed: return "It is not a regular file (a pipe, socket or device), so it cannot be packed";
    case kErrorModNotFound: return "A library the program needs could not be loaded";
    default: break;
  }
  for (const Mapping& m : kMappings)
    if (m.code == code) return std::strerror(m.err);
  return "System error " + std::to_string(code);
}

}  // namespace qorv
