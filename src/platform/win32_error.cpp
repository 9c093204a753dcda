#include "platform/win32_error.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/system_text.h"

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

// Whether the folder that would hold path is there. The folder of a bare
// name is the working folder.
bool FolderOfExists(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  struct stat st{};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint32_t Win32ErrorFromErrno(int err) {
  if (err == 0) return kErrorSuccess;
  for (const Mapping& m : kMappings)
    if (m.err == err) return m.code;
  return kErrorGenFailure;
}

uint32_t Win32ErrorFromErrnoAt(int err, std::string_view path) {
  if (err != ENOENT || path.empty()) return Win32ErrorFromErrno(err);
  return FolderOfExists(path) ? kErrorFileNotFound : kErrorPathNotFound;
}

namespace {

// Every number the program returns that has no C library text of its own,
// and the numbers whose C library text would mislead (a missing folder is
// not "Not a directory").
constexpr Win32OwnErrorText kOwnTexts[] = {
    {kErrorPathNotFound, "errPathMissing", "The path does not exist: a folder in it is missing or is a file"},
    {kErrorInvalidData, "errData", "The data is invalid"},
    {kErrorOutOfMemory, "errMemory", "Not enough memory to finish the operation"},
    {kErrorWriteFault, "errWrite", "The data could not be written"},
    {kErrorReadFault, "errRead", "The data could not be read"},
    {kErrorGenFailure, "errIo", "Input/output error"},
    {kErrorSharingViolation, "errInUse", "The file is in use by this build and cannot be opened"},
    {kErrorLockViolation, "errLocked", "Another process has locked the file (another build is writing it)"},
    {kErrorHandleEof, "errEof", "Reached the end of the file"},
    {kErrorBrokenPipe, "errPipe", "The pipe has been ended"},
    {kErrorOpenFailed, "errNotFile", "It is not a regular file (a pipe, socket or device), so it cannot be packed"},
    {kErrorInvalidName, "errName", "The name is not valid"},
    {kErrorModNotFound, "errNoLib", "A library the program needs could not be loaded"},
    {kErrorAlreadyExists, "errExists", "The file already exists"},
    {kErrorArithmeticOverflow, "errOverflow", "The file or the package is too large (4 GiB or more)"},
    {kErrorNestingTooDeep, "errNested", "The data is nested too deeply."},
};

const Win32OwnErrorText* FindOwnText(uint32_t code) {
  for (const Win32OwnErrorText& own : kOwnTexts)
    if (own.code == code) return &own;
  return nullptr;
}

}  // namespace

std::span<const Win32OwnErrorText> Win32OwnErrorTexts() { return kOwnTexts; }

const char* Win32ErrorMessageName(uint32_t code) {
  const Win32OwnErrorText* own = FindOwnText(code);
  return own ? own->messageName : nullptr;
}

std::string Win32ErrorText(uint32_t code) {
  if (code == kErrorSuccess) return {};
  if (const Win32OwnErrorText* own = FindOwnText(code)) return own->english;
  for (const Mapping& m : kMappings)
    if (m.code == code) return SystemText(m.err);
  return "System error " + std::to_string(code);
}

}  // namespace qorv
