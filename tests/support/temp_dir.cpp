/*
 * TempDir creates a unique directory under TMPDIR or /tmp and removes it, with everything inside,
 * when it is destroyed. Its members write, create and time files relative to it. The free
 * functions read, write, test and list any path.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qorv::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, so tmpl then holds the
  // final name.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qorv-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions on the directory itself are restored first, so removal still works if a test
  // took them away. Errors are ignored so the destructor never throws.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(m_path, ec);
}

void TempDir::WriteFile(const std::string& rel, const std::string& content) const {
  const std::filesystem::path p = *this / rel;
  // Parent folders are created first, so rel may name a nested path.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), std::streamsize(content.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

void TempDir::MakeDir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }

void TempDir::SetMTime(const std::string& rel, int64_t seconds) const {
  struct utimbuf t{};
  // Access and modification times are both set to the given seconds since the epoch.
  t.actime = time_t(seconds);
  t.modtime = time_t(seconds);
  if (::utime((*this / rel).c_str(), &t) != 0) throw std::runtime_error("utime failed on " + rel);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // The flush is included so that a failed write is reported here, not later.
  if (!f || !f.write(bytes.data(), std::streamsize(bytes.size())) || !f.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

bool PathExists(const std::string& path) {
  struct stat st{};
  // lstat makes a dangling symbolic link count as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ListFolder(const std::string& path) {
  std::vector<std::string> names;
  // Names are sorted and joined with spaces, so tests compare one string regardless of directory
  // order, for example "a.txt sub".
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace qorv::test
