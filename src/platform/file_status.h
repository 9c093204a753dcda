// The outcome of reading or writing a file: which file, and what went wrong.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {

struct FileStatus {
  std::string path;
  uint32_t error = 0;   // Win32 error number (win32_error.h); 0 when it worked
  std::string message;  // for the user; empty when it worked

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  // "path: message", or just the message when there is no path.
  std::string Describe() const;

  static FileStatus Success(std::string path) { return {std::move(path), 0, {}}; }
  static FileStatus Failure(std::string path, uint32_t error, std::string message);
};

}  // namespace qorv
