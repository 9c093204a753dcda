#include "platform/processors.h"

#include <unistd.h>

namespace qorv {

unsigned OnlineProcessors() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 1;
}

}  // namespace qorv
