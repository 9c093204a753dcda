// The one way the program reports a failure across its layers: which file,
// the Win32 error number of what went wrong, and a text for the user. At the
// automation boundary it becomes an HRESULT through ToHResult.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace qorv {

struct [[nodiscard]] Status {
  std::string path;
  uint32_t error = 0;   // Win32 error number (win32_error.h); 0 when it worked
  std::string message;  // for the user; empty when it worked

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  // "path: message", or just the message when there is no path.
  std::string Describe() const;

  static Status Success(std::string path = {}) { return {std::move(path), 0, {}}; }
  // A failure; an error number of 0 becomes the general failure (31).
  static Status Failure(std::string path, uint32_t error, std::string message);
  // A failure with error's own text (Win32ErrorText) as the message, after
  // what and ": " when what is given: the one wording of a system error.
  static Status FromError(std::string path, uint32_t error, std::string_view what = {});
  // The same for errno after a call on path, which must name a real file:
  // a missing folder on the way is "path not found", not "file not found".
  // A path that is only shown (relative to a descriptor, say) gives
  // FromError the number of Win32ErrorFromErrno instead.
  static Status FromErrno(std::string path, int err, std::string_view what = {});
};

// S_OK for success, else the Win32 error as an HRESULT of the Win32
// facility, whose text the dispatch framework puts in the error record.
HRESULT ToHResult(const Status& status);

}  // namespace qorv
