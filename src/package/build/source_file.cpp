#include "package/build/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32_error.h"

namespace qorv {

Status OpenSourceFile(const std::string& path, CFile& file, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A missing folder on the way is "path not found", not "file not found".
    const uint32_t code = Win32ErrorFromErrnoAt(errno, path);
    return Status::Failure(path, code, Win32ErrorText(code));
  }
  uint32_t code = kErrorSuccess;
  if (::fstat(fd, &st) != 0) {
    code = Win32ErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    code = kErrorAccessDenied;  // a folder is never a file here
  } else if (!S_ISREG(st.st_mode)) {
    code = kErrorOpenFailed;
  } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    code = Win32ErrorFromErrno(errno);
  }
  if (code != kErrorSuccess) {
    ::close(fd);
    return Status::Failure(path, code, Win32ErrorText(code));
  }
  file.Adopt(fd, path);
  return Status::Success();
}

}  // namespace qorv
