/*
 * Matches requested entry names against package paths, ignoring case and slash direction, and
 * records which requested names matched anything. It also walks a package's records to list the
 * names no record matched, and streams the bytes of one named file to a caller's sink. Each name
 * is reduced by Key to a lowercase, '/'-separated form without outer separators, and every
 * comparison is made between these keys.
 */
#include "package/read/extract_selection.h"

#include "package/read/package_extractor.h"
#include "package/read/package_reader.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// '/'-separated, no leading or trailing separator, A-Z folded.
std::string Key(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
    // Only ASCII A-Z are folded, so other letters must match exactly.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  const size_t first = name.find_first_not_of('/');
  // A name made only of separators gives an empty key; "\\Data\\A.txt/" gives "data/a.txt".
  if (first == std::string::npos) return {};
  const size_t last = name.find_last_not_of('/');
  return name.substr(first, last - first + 1);
}

}  // namespace

CEntrySelection::CEntrySelection(const std::vector<std::string>& names) : m_given(names) {
  for (const std::string& name : names) m_keys.push_back(Key(name));
  m_matched.assign(names.size(), false);
}

bool CEntrySelection::Wanted(const std::string& rel) {
  // An empty selection wants every entry and marks nothing.
  if (m_keys.empty()) return true;
  const std::string key = Key(rel);
  bool wanted = false;
  for (size_t i = 0; i < m_keys.size(); ++i) {
    const std::string& k = m_keys[i];
    // A key covers itself and anything under it at a separator, so "data" matches "data/x" but not
    // "database". The loop does not stop at the first hit, so every name covering rel is marked.
    if (key == k || (key.size() > k.size() && key.starts_with(k) && key[k.size()] == '/')) {
      m_matched[i] = true;
      wanted = true;
    }
  }
  return wanted;
}

std::vector<std::string> CEntrySelection::Unmatched() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < m_given.size(); ++i)
    if (!m_matched[i]) names.push_back(m_given[i]);
  return names;
}

Result<std::vector<std::string>> UnmatchedNames(const std::string& package, CEntrySelection& selection,
                                                const std::function<bool()>& stop) {
  // When every name has already matched, the package is not opened at all.
  if (selection.Unmatched().empty()) return std::vector<std::string>{};
  Result<CPackageReader> reader = CPackageReader::Open(package);
  if (!reader) return reader.error();
  bool stopped = false;
  const Status walked = reader->ForEachRecord([&](const PackageRecord& rec) {
    if (stop && stop()) {
      stopped = true;
      return false;
    }
    // Records that SafeRelativePath rejects are skipped, and the result of Wanted is ignored
    // because only the marks count here.
    if (const Result<std::string> rel = SafeRelativePath(rec.name); rel) selection.Wanted(*rel);
    return true;
  });
  if (stopped) return Status::Failure(package, 0, "stopped");
  if (!walked) return walked;
  return selection.Unmatched();
}

Result<uint64_t> ExtractEntryTo(const std::string& package, const std::string& name,
                                const std::function<void(const uint8_t*, size_t)>& sink) {
  Result<CPackageReader> reader = CPackageReader::Open(package);
  if (!reader) return reader.error();
  const std::string key = Key(name);
  bool found = false;
  PackageRecord entry;
  const Status walked = reader->ForEachRecord([&](const PackageRecord& rec) {
    // Folders are skipped. The first file whose key matches is taken, and returning false stops
    // the walk there.
    if (rec.folder || Key(Utf16ToUtf8(rec.name)) != key) return true;
    entry = rec;
    found = true;
    return false;
  });
  if (!walked) return walked;
  if (!found) return Status::Failure(package, kErrorFileNotFound, "no file \"" + name + "\" in the package");
  const Result<BlockInfo> block = reader->ReadBlock(entry.offset, entry.size, [&](const uint8_t* p, size_t n) {
    sink(p, n);
    return Status::Success();
  });
  if (!block) return block.error();
  // The size is checked only after every byte has already gone to sink, so a caller may have
  // received data from a damaged block.
  if (block->plainSize != entry.size) {
    return reader->Damaged("\"" + name + "\" holds " + std::to_string(block->plainSize) + " bytes, its record says " +
                           std::to_string(entry.size));
  }
  return entry.size;
}

}  // namespace qorv
