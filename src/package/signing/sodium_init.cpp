/*
 * Caches the result of one sodium_init call in a function-local static, so it runs once and a
 * failure is never retried.
 */
#include "package/signing/sodium_init.h"

#include <sodium.h>

namespace qorv {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace qorv
