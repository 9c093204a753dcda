/*
 * Builds Status values in one chain: FromErrno maps errno to a Win32 number with the path's help,
 * FromError words that number, and Failure stores it with 0 replaced by the general failure.
 */
#include "platform/status.h"

#include "platform/win32_error.h"

namespace qorv {

std::string Status::Describe() const { return path.empty() ? message : path + ": " + message; }

Status Status::Failure(std::string path, uint32_t error, std::string message) {
  return {std::move(path), error ? error : uint32_t(kErrorGenFailure), std::move(message)};
}

Status Status::FromError(std::string path, uint32_t error, std::string_view what) {
  // Looks up the general failure's text for 0, the number Failure will store.
  std::string text = Win32ErrorText(error ? error : uint32_t(kErrorGenFailure));
  if (!what.empty()) text = std::string(what) + ": " + text;
  return Failure(std::move(path), error, std::move(text));
}

Status Status::FromErrno(std::string path, int err, std::string_view what) {
  const uint32_t code = Win32ErrorFromErrnoAt(err, path);
  return FromError(std::move(path), code, what);
}

HRESULT ToHResult(const Status& status) { return status.ok() ? S_OK : HRESULT_FROM_WIN32(status.error); }

}  // namespace qorv
