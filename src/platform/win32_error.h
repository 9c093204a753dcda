// The program reports system errors with the Win32 numbers its users and
// scripts know. This maps errno onto them and gives the text of each.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {

enum Win32Error : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidData = 13,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorOpenFailed = 110,
  kErrorDiskFull = 112,
  kErrorInvalidName = 123,
  kErrorModNotFound = 126,
  kErrorDirNotEmpty = 145,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorDirectory = 267,
  kErrorArithmeticOverflow = 534,
};

uint32_t Win32ErrorFromErrno(int err);

// The text the log shows for a Win32 error number; empty for 0. Texts of
// numbers that come from errno are the C library's.
std::string Win32ErrorText(uint32_t code);

}  // namespace qorv
