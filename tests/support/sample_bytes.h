// Test data that deflate can shrink but not to nothing, so block lengths
// differ from file to file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorv::test {

// n irregular bytes, the same for the same seed.
std::string IrregularBytes(size_t n, unsigned seed);

// n bytes that deflate cannot shrink (a copy of them takes its full time),
// the same for the same seed.
std::string NoiseBytes(size_t n, uint32_t seed);

}  // namespace qorv::test
