/*
 * Lists the executable files mapped into this process from /proc/self/maps. CollectModules feeds
 * each line to MapsImageList::AddLine, which keeps, per file, its lowest start address and whether
 * any of its mappings is executable. Files then sorts the executable ones by that address, and the
 * facts are numbered from Module_0.
 */
#include "objects/sysinfo/module_collector.h"

#include <algorithm>
#include <charconv>

#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Skips one blank-separated field and the blanks after it.
void SkipField(std::string_view& rest) {
  while (!rest.empty() && !IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
}

}  // namespace

void MapsImageList::AddLine(std::string_view line) {
  // address perms offset dev inode [path]; the path may contain blanks.
  std::string_view rest = line;
  uint64_t start = 0;
  const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), start, 16);
  // A line that does not start with a hex address is ignored; from_chars stops at the '-' of the
  // range, and only the start is needed.
  if (parsed.ec != std::errc() || parsed.ptr == rest.data()) return;
  SkipField(rest);
  // Perms is the second field, such as "r-xp"; its third character is 'x' for an executable
  // mapping.
  const std::string_view perms = rest.substr(0, std::min<size_t>(4, rest.size()));
  // Skips perms, offset, dev and inode, leaving the path with its inner blanks intact.
  for (int field = 0; field < 4; ++field) SkipField(rest);
  // Pseudo mappings ("[heap]", "[vdso]") and anonymous ones have no file.
  if (rest.empty() || rest.front() != '/') return;
  auto it = m_images.find(rest);
  if (it == m_images.end()) it = m_images.emplace(std::string(rest), Image{}).first;
  // A file mapped several times keeps its smallest start address, whatever order its lines come
  // in.
  it->second.lowest = std::min(it->second.lowest, start);
  if (perms.size() >= 3 && perms[2] == 'x') it->second.executable = true;
}

std::vector<std::string> MapsImageList::Files() const {
  std::vector<std::pair<uint64_t, const std::string*>> images;
  for (const auto& [path, image] : m_images) {
    if (image.executable) images.emplace_back(image.lowest, &path);
  }
  std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> files;
  files.reserve(images.size());
  for (const auto& image : images) files.push_back(*image.second);
  return files;
}

void CollectModules(const SystemSource& source, FactSink& sink) {
  MapsImageList list;
  // When the listing cannot be read, no Module_ facts are set.
  if (!source.ForEachLine("/proc/self/maps", [&list](std::string_view line) { list.AddLine(line); })) return;
  unsigned index = 0;
  for (const std::string& file : list.Files()) sink.Set(NumberedName("Module_", index++), file);
}

}  // namespace qorv::sysinfo
