// Writes the folders and files of a package below a target folder and
// restores their modification times. A record name that would reach outside
// the target (a ".." component, a drive, an absolute path, a link on the
// way) is refused before anything of it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qorv {

struct ExtractSummary {
  uint64_t files = 0;
  uint64_t folders = 0;
};

// The relative path a record name stands for ('/'-separated), or an empty
// string with *why set when the name is not safe to write.
std::string SafeRelativePath(const std::u16string& recordName, std::string* why);

// Throws PackageError for a damaged package or an unsafe name, and
// CFileException for a failed write (naming the file). A file that fails
// half-way is removed. When wanted is set, only the records it accepts are
// written (every name is still checked).
ExtractSummary ExtractPackage(const std::string& package, const std::string& targetDir,
                              const std::function<void(const std::string& relPath)>& onEntry = {},
                              const std::function<bool(const std::string& relPath)>& wanted = {});

}  // namespace qorv
