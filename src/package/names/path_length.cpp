/*
 * Builds the refusal of a name longer than kMaxPathBytes, quoting only its escaped start.
 */
#include "package/names/path_length.h"

#include "package/names/display_path.h"

namespace qorv {
namespace {
constexpr size_t kShownStart = 60;  // of a name that may be megabytes long
}

std::optional<std::string> PathTooLong(std::string_view name) {
  if (name.size() <= kMaxPathBytes) return std::nullopt;
  std::string start(name.substr(0, kShownStart));
  // Backslashes become '/' so the start reads as the path it would make.
  for (char& c : start)
    if (c == '\\') c = '/';
  return "\"" + DisplayPath(start) + "...\" is " + std::to_string(name.size()) + " bytes long, more than the " +
         std::to_string(kMaxPathBytes) + " a path may hold";
}

}  // namespace qorv
