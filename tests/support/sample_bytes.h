// Test data that deflate can shrink but not to nothing, so block lengths
// differ from file to file.
#pragma once

#include <cstddef>
#include <string>

namespace qorv::test {

// n irregular bytes, the same for the same seed.
std::string IrregularBytes(size_t n, unsigned seed);

}  // namespace qorv::test
