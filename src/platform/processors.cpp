/*
 * Counts online processors through sysconf, 1 on failure, and caps requested workers: 4 online and
 * 100 asked give 32.
 */
#include "platform/processors.h"

#include <unistd.h>

#include <algorithm>

namespace qorv {

unsigned OnlineProcessors() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 1;
}

unsigned WorkersFor(unsigned asked) {
  const unsigned online = OnlineProcessors();
  return asked == 0 ? online : std::min(asked, kMostWorkersPerProcessor * online);
}

}  // namespace qorv
