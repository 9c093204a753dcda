// Where the package code's threads begin: the build worker and its pool's
// workers, verify and extract. What still throws from inside the codec loops
// (a sink that failed, an allocation that failed) ends there as a Status,
// the same one wherever it is caught.
#pragma once

#include <functional>
#include <string>

#include "platform/status.h"

namespace qorv {

// Runs step and returns its Status, or the failure it threw: a sink's own
// Status, else one naming path (read when step has thrown, so it may be
// filled in by step): "not enough memory" (8) for a failed allocation, the
// general failure with the exception's text for anything else.
Status RunAtDoor(const std::string& path, const std::function<Status()>& step);

}  // namespace qorv
