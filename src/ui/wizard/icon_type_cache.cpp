#include "ui/wizard/icon_type_cache.h"

#include <QLocale>

namespace qorv::ui {

CIconTypeCache::CIconTypeCache() {
  // Type names and icons are looked up by name only.
  m_provider.setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
}

void CIconTypeCache::Reset() {
  m_icons.clear();
  m_aTypeNames.clear();
  m_mapIconIndex.clear();
}

std::string CIconTypeCache::IconKey(std::string_view fileName, std::string_view lowerFullPath, bool folder) {
  // No file's key is "/": extension keys begin with '.', and full-path keys
  // end in ".exe" or ".ico".
  if (folder) return std::string(kFolderKey);
  const size_t dot = fileName.find('.');
  if (fileName.empty() || dot == std::string_view::npos) return {};
  const std::string_view ext = fileName.substr(dot);
  // Case-sensitive on purpose: ".EXE" shares the extension entry.
  if (ext == ".exe" || ext == ".ico") return std::string(lowerFullPath);
  return std::string(ext);
}

int CIconTypeCache::IconIndex(std::string_view fileName, std::string_view lowerFullPath, bool folder) {
  std::string key = IconKey(fileName, lowerFullPath, folder);
  if (auto it = m_mapIconIndex.find(key); it != m_mapIconIndex.end()) return it->second;
  const int n = static_cast<int>(m_aTypeNames.size());
  AddEntry(key, folder);
  m_mapIconIndex.emplace(std::move(key), n);
  return n;
}

namespace {

// The key is a name to the MIME database: an extension or a full path.
// An extension key gets a stem, so that it reads as a file name with that
// extension rather than as a hidden file.
QMimeType TypeOf(const QMimeDatabase& mime, std::string_view key, bool folder) {
  if (folder) return mime.mimeTypeForName(QStringLiteral("inode/directory"));
  QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QStringLiteral("file"));
  return mime.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

}  // namespace

void CIconTypeCache::SetLanguage(const QString& localeName) {
  if (localeName == m_language) return;
  m_language = localeName;
  for (const auto& [key, index] : m_mapIconIndex) m_aTypeNames[size_t(index)] = TypeNameOf(key, key == kFolderKey);
}

std::string CIconTypeCache::TypeNameOf(std::string_view key, bool folder) const {
  const QMimeType type = TypeOf(m_mime, key, folder);
  if (type.isDefault() && !folder) return UnknownTypeName(key);
  if (m_language.isEmpty()) return type.comment().toStdString();
  // The database answers in the default locale's language: the chosen one
  // for this question.
  const QLocale before;
  QLocale::setDefault(QLocale(m_language));
  const std::string comment = type.comment().toStdString();
  QLocale::setDefault(before);
  return comment;
}

void CIconTypeCache::AddEntry(std::string_view key, bool folder) {
  if (folder) {
    m_icons.push_back(m_provider.icon(QFileIconProvider::Folder));
  } else {
    const QMimeType type = TypeOf(m_mime, key, false);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = m_provider.icon(QFileIconProvider::File);
    m_icons.push_back(icon);
  }
  m_aTypeNames.push_back(TypeNameOf(key, folder));
}

// A type the MIME database does not know reads as the shell shows one: the
// last extension in capitals and "File" ("TVX File"), or "File" alone.
std::string CIconTypeCache::UnknownTypeName(std::string_view key) {
  const size_t dot = key.rfind('.');
  const size_t slash = key.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) || dot + 1 == key.size()) {
    return "File";
  }
  std::string ext(key.substr(dot + 1));
  for (char& c : ext) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return ext + " File";
}

std::string CIconTypeCache::TypeName(int iconIndex) const {
  if (iconIndex < 0 || iconIndex >= static_cast<int>(m_aTypeNames.size())) return {};
  return m_aTypeNames[size_t(iconIndex)];
}

QIcon CIconTypeCache::Icon(int iconIndex) const {
  if (iconIndex < 0 || iconIndex >= static_cast<int>(m_icons.size())) return {};
  return m_icons[size_t(iconIndex)];
}

}  // namespace qorv::ui
