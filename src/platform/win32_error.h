// The program reports system errors with the Win32 numbers its users and
// scripts know. This maps errno onto them and gives the text of each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
  kErrorOutOfMemory = 14,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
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
  kErrorNestingTooDeep = 1001,  // Windows' "stack overflow": a value nested too deeply
  kErrorCancelled = 1223,       // the user asked to stop
};

uint32_t Win32ErrorFromErrno(int err);

// The same for a failure at path: a missing name (ENOENT) is "file not
// found" when its folder exists and "path not found" when the folder does
// not, as Windows tells the two apart.
uint32_t Win32ErrorFromErrnoAt(int err, std::string_view path);

// The text the log shows for a Win32 error number; empty for 0. Numbers
// with a text of the program's own (Win32OwnErrorTexts) give that text;
// the other numbers that come from errno give the C library's.
std::string Win32ErrorText(uint32_t code);

// A number the program words itself, with the name of its message in the
// language file, so a front end can show the text in the user's language.
struct Win32OwnErrorText {
  uint32_t code;
  const char* messageName;
  const char* english;
};
std::span<const Win32OwnErrorText> Win32OwnErrorTexts();

// The message name of a number's own text; null for a number whose text is
// the C library's.
const char* Win32ErrorMessageName(uint32_t code);

}  // namespace qorv
