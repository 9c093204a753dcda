/*
 * Scratch helpers for the fuzz targets: a temporary folder made once per process and removed at
 * exit, whole-file writes and reads, emptying a folder, and a sorted listing of a tree. A failure
 * to make the folder or write a file aborts through Require.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace qorv::fuzz {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorv-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the name of the folder it made.
    Require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    return pattern;
  }();
  // Gone when the run ends; libFuzzer ends a timed run through exit().
  static const bool removeAtExit = [] {
    // The static initialiser registers this cleanup once, however often ScratchFolder is called.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)removeAtExit;
  return folder;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  Require(bool(out), "a scratch file can be written");
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry.path(), ec);
}

std::string DescribeTree(const std::string& folder) {
  std::set<std::string> paths;
  std::error_code ec;
  // The walk stops at the first error, and the set gives the listing in sorted order.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec)) {
    paths.insert(std::filesystem::relative(it->path(), folder, ec).string());
  }
  std::string out;
  for (const auto& p : paths) out += p + "\n";
  return out;
}

}  // namespace qorv::fuzz
