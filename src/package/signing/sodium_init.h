// libsodium must be initialised once before any of its functions is used.
#pragma once

namespace qorv {

// Initialises libsodium on first use (thread-safe); false when it cannot.
bool SodiumReady();

}  // namespace qorv
