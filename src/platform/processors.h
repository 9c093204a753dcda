// How many processors the system has online: the default number of build
// workers and what the system information reports.
#pragma once

namespace qorv {

// At least 1, also when the system does not say.
unsigned OnlineProcessors();

}  // namespace qorv
