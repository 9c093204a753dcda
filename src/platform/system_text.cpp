#include "platform/system_text.h"

#include <system_error>

namespace qorv {

std::string SystemText(int err) { return std::generic_category().message(err); }

}  // namespace qorv
