// The file list's icons and type names, one entry per key: the extension
// from the first '.' of the name (".tar.gz"), the empty key for names
// without one, the lower-case full path for ".exe" and ".ico" files, which
// may carry icons of their own, and one key of their own for folders. Icons come from the icon theme through
// the MIME type of the name alone; the disk is not touched.
#pragma once

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qorv::ui {

class CIconTypeCache {
 public:
  CIconTypeCache();

  // Forgets every key: a folder starts loading.
  void Reset();
  // The language of the type names (a Qt locale name such as "de"; empty:
  // the system's), for the keys cached so far too.
  void SetLanguage(const QString& localeName);
  // The image index for an item: fileName as the file system gives it,
  // lowerFullPath the absolute path in lower case.
  int IconIndex(std::string_view fileName, std::string_view lowerFullPath, bool folder);
  // The type name of an index; empty outside the cache.
  std::string TypeName(int iconIndex) const;

  // The icon of an index; a null icon outside the cache.
  QIcon Icon(int iconIndex) const;
  int Count() const { return static_cast<int>(m_icons.size()); }

  // The key an item is cached under.
  static std::string IconKey(std::string_view fileName, std::string_view lowerFullPath, bool folder = false);
  static constexpr std::string_view kFolderKey = "/";

 private:
  void AddEntry(std::string_view key, bool folder);
  std::string TypeNameOf(std::string_view key, bool folder) const;
  static std::string UnknownTypeName(std::string_view key);

  QFileIconProvider m_provider;
  QMimeDatabase m_mime;
  QString m_language;
  std::vector<QIcon> m_icons;                        // m_imlIcons
  std::vector<std::string> m_aTypeNames;             // entry n belongs to image n
  std::unordered_map<std::string, int> m_mapIconIndex;
};

}  // namespace qorv::ui
