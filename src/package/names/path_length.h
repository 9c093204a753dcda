// The longest path a package name may make. Linux takes paths of at most
// PATH_MAX bytes with the terminating zero, so no build can record a longer
// name; one in a package could only make folders that no path reaches, as
// many as it has parts, and a tree of them in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorv {

constexpr size_t kMaxPathBytes = 4095;

// Why a record's name cannot be a path (UTF-8, after its leading separator):
// "\"START...\" is N bytes long, more than the 4095 a path may hold", its
// start shown escaped; nullopt when it fits.
std::optional<std::string> PathTooLong(std::string_view name);

}  // namespace qorv
