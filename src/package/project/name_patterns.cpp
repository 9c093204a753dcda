/*
 * Checks or unchecks source rows by a wildcard matched against the last part of each Name. A
 * matching folder stands for every row below it. Matches are gathered first, then rows below
 * matched folders, and only then are marks set, all inside one UpdateScope so the list updates
 * once.
 */
#include "package/project/name_patterns.h"

#include <string>
#include <unordered_set>

#include "package/names/wildcard.h"

namespace qorv {
namespace {

// Whether a folder above name (the part before one of its '\') is in folders.
bool BelowAny(std::string_view name, const std::unordered_set<std::string_view>& folders) {
  if (folders.empty()) return false;
  for (size_t sep = name.find('\\'); sep != std::string_view::npos; sep = name.find('\\', sep + 1)) {
    // Every leading part is tried: for "a\b\c.txt" that is "a" and then "a\b".
    if (folders.count(name.substr(0, sep))) return true;
  }
  return false;
}

void CheckFoldersAbove(CSourceList& list, std::string_view name) {
  for (size_t sep = name.find('\\'); sep != std::string_view::npos; sep = name.find('\\', sep + 1)) {
    if (const size_t folder = list.Find(name.substr(0, sep)); folder != CSourceList::npos) {
      list.SetChecked(folder, true);
    }
  }
}

}  // namespace

std::string_view LastNamePart(std::string_view name) {
  const size_t sep = name.rfind('\\');
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

void ApplyNamePattern(CSourceList& list, std::string_view pattern, bool include) {
  CSourceList::UpdateScope update(list);
  const std::vector<SourceRow>& rows = list.Rows();
  std::unordered_set<std::string_view> matchedFolders;
  std::vector<size_t> matched;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!MatchWildcard(LastNamePart(rows[i].name), pattern)) continue;
    matched.push_back(i);
    if (rows[i].folder) matchedFolders.insert(rows[i].name);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row below a matched folder may have matched itself too, so its index can appear twice; it
    // gets the same mark either way.
    if (BelowAny(rows[i].name, matchedFolders)) matched.push_back(i);
  }
  for (const size_t i : matched) {
    list.SetChecked(i, include);
    // Checking "sub\b.txt" also checks "sub", so the package holds the path to it.
    if (include) CheckFoldersAbove(list, rows[i].name);
  }
}

}  // namespace qorv
