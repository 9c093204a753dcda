// Small helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qorv::fuzz {

// Stops the run when a property the target checks does not hold; libFuzzer
// keeps the input that broke it.
inline void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// A folder that lives as long as the fuzzing process, made once and
// removed when the process exits.
const std::string& ScratchFolder();

// Writes bytes to a file, replacing it.
void WriteBytes(const std::string& path, std::string_view bytes);

// The bytes of a file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

// Removes everything below folder, leaving folder itself.
void EmptyFolder(const std::string& folder);

// Lists every path below folder (relative, sorted), links not followed.
std::string DescribeTree(const std::string& folder);

}  // namespace qorv::fuzz
