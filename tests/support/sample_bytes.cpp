/*
 * Two repeatable generators built on linear congruential steps. IrregularBytes mixes repeated
 * "word" tokens with single raw bytes, so deflate shrinks it only partly. NoiseBytes takes the top
 * byte of each step.
 */
#include "support/sample_bytes.h"

#include <cstdint>

namespace qorv::test {

std::string IrregularBytes(size_t n, unsigned seed) {
  std::string s;
  uint32_t state = seed * 2654435761u + 7;
  while (s.size() < n) {
    state = state * 1664525u + 1013904223u;
    // When the top two state bits are not both zero (three of four cases), a "word" token numbered
    // by the top six bits is appended; otherwise a single byte is.
    s += (state >> 30) ? std::string("word" + std::to_string(state >> 26)) : std::string(1, char(state >> 8));
  }
  s.resize(n);
  return s;
}

std::string NoiseBytes(size_t n, uint32_t seed) {
  std::string noise(n, '\0');
  for (char& c : noise) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
  return noise;
}

}  // namespace qorv::test
