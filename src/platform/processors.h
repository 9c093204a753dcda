// How many processors the system has online: what the system information
// reports, and how many workers builds, checks and extractions start.
#pragma once

namespace qorv {

// At least 1, also when the system does not say.
unsigned OnlineProcessors();

// Workers past this many per processor would only wait for work, and every
// waiting worker costs a thread and a wake-up whenever work comes.
inline constexpr unsigned kMostWorkersPerProcessor = 8;

// The workers to start when asked for asked: one per online processor for
// 0, else asked, at most kMostWorkersPerProcessor per processor.
unsigned WorkersFor(unsigned asked);

}  // namespace qorv
