/*
 * Opens through OpenForReading and hands the descriptor's ownership to file, which keeps path with
 * it.
 */
#include "package/build/source_file.h"

#include <utility>

#include "platform/fd.h"

namespace qorv {

Status OpenSourceFile(const std::string& path, CFile& file, struct stat& st) {
  Result<UniqueFd> fd = OpenForReading(path, st);
  if (!fd) return std::move(fd).error();
  file.Adopt(fd->Release(), path);
  return Status::Success();
}

}  // namespace qorv
