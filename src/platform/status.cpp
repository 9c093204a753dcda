#include "platform/status.h"

#include "platform/win32_error.h"

namespace qorv {

std::string Status::Describe() const { return path.empty() ? message : path + ": " + message; }

Status Status::Failure(std::string path, uint32_t error, std::string message) {
  return {std::move(path), error ? error : uint32_t(kErrorGenFailure), std::move(message), {}, {}};
}

Status Status::FromErrno(std::string path, int err, const std::string& what) {
  const uint32_t code = Win32ErrorFromErrnoAt(err, path);
  return Failure(std::move(path), code, what + ": " + Win32ErrorText(code));
}

HRESULT ToHResult(const Status& status) { return status.ok() ? S_OK : HRESULT_FROM_WIN32(status.error); }

}  // namespace qorv
