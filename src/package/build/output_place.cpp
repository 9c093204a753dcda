#include "package/build/output_place.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace qorv {
namespace {

// The most links followed at the output's name, as the kernel allows.
constexpr int kMaxLinkHops = 40;

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// "/a/./b/../c" as "/a/c", without looking at the disk.
std::string Normalize(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The longest part of path that exists, resolved by the kernel, with the
// rest appended and normalized.
std::string ResolveFolder(const std::string& path) {
  std::string existing = path, rest;
  for (;;) {
    if (std::string real = RealPath(existing); !real.empty()) {
      return Normalize(real + rest);
    }
    if (existing == "/") return Normalize(path);
    rest = "/" + LeafOf(existing) + rest;
    existing = ParentOf(existing);
  }
}

std::string ResolveOutput(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    // The kernel resolves ".." after a link, so only what exists is
    // resolved by it; the part that does not exist yet holds no link.
    path = Normalize(ResolveFolder(ParentOf(path)) + "/" + LeafOf(path));
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // A link, perhaps to a file not made yet: its target is what is written.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    const std::string link(target, size_t(n));
    path = link[0] == '/' ? link : ParentOf(path) + "/" + link;
  }
  return path;
}

}  // namespace

OutputPlace LocateOutput(const std::string& folder, const std::string& output) {
  std::string base = folder.empty() || folder[0] != '/' ? RealPath(".") + "/" + folder : folder;
  const std::string path = !output.empty() && output[0] == '/' ? output : base + "/" + output;
  OutputPlace place;
  place.resolved = ResolveOutput(path);
  std::string root = ResolveFolder(base);
  if (root != "/") root += '/';
  place.outsideFolder = place.resolved.compare(0, root.size(), root) != 0;
  return place;
}

}  // namespace qorv
