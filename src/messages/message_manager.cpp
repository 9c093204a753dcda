#include "messages/message_manager.h"

#include "messages/language_file.h"
#include "platform/file.h"
#include "platform/win32_error.h"

namespace qorv {

std::shared_ptr<CMessageManager> CMessageManager::Create() { return std::make_shared<CMessageManager>(); }

std::shared_ptr<CMessageColl> CMessageManager::Find(std::u16string_view name) const {
  std::lock_guard lock(m_lock);
  const auto it = m_languages.find(name);
  return it == m_languages.end() ? nullptr : it->second;
}

std::shared_ptr<CMessageColl> CMessageManager::AddLanguage(std::u16string_view name, int32_t codePage) {
  auto collection = CMessageColl::Create(std::u16string(name), codePage);
  std::lock_guard lock(m_lock);
  // An equal key stays as it is; only the collection is replaced.
  m_languages.insert_or_assign(std::u16string(name), collection);
  return collection;
}

void CMessageManager::RemoveLanguage(std::u16string_view name) {
  std::lock_guard lock(m_lock);
  const auto it = m_languages.find(name);
  if (it != m_languages.end()) m_languages.erase(it);
}

size_t CMessageManager::Count() const {
  std::lock_guard lock(m_lock);
  return m_languages.size();
}

void CMessageManager::CopyNames(std::vector<std::u16string>& names) const {
  std::lock_guard lock(m_lock);
  for (const auto& entry : m_languages) names.push_back(entry.first);
}

std::vector<std::shared_ptr<CMessageColl>> CMessageManager::Languages() const {
  std::lock_guard lock(m_lock);
  std::vector<std::shared_ptr<CMessageColl>> languages;
  languages.reserve(m_languages.size());
  for (const auto& entry : m_languages) languages.push_back(entry.second);
  return languages;
}

FileStatus CMessageManager::Load(const std::string& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
    const uint32_t code = GetLastError();
    return FileStatus::Failure(path, code, "cannot open the language file: " + Win32ErrorText(code));
  }
  CByteLineReader reader([&file](char* buffer, size_t count) { return file.Read(buffer, count); });
  return LoadLines(reader, path);
}

FileStatus CMessageManager::LoadBytes(std::string_view bytes) {
  CByteLineReader reader(ReadFromMemory(bytes));
  return LoadLines(reader, {});
}

FileStatus CMessageManager::LoadLines(IByteLineSource& source, const std::string& sourceName) {
  std::lock_guard lock(m_lock);
  m_languages.clear();
  std::shared_ptr<CMessageColl> section;
  std::string line;
  try {
    for (bool first = true; source.ReadLine(line); first = false) {
      std::string_view bytes = line;
      if (first && bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
      LanguageLine parsed = ParseLanguageLine(bytes);
      switch (parsed.kind) {
        case LanguageLine::Kind::kHeader: section = AddLanguage(parsed.name, parsed.codePage); break;
        case LanguageLine::Kind::kEntry:
          if (section) section->AddMessage(parsed.name, parsed.text);
          break;
        case LanguageLine::Kind::kIgnored: break;
      }
    }
  } catch (const CFileException& e) {
    return FileStatus::Failure(sourceName, e.LastError(), std::string("cannot read the language file: ") + e.what());
  }
  return FileStatus::Success(sourceName);
}

void CMessageManager::SaveTo(const std::function<void(std::string_view line)>& write) const {
  std::lock_guard lock(m_lock);
  for (const auto& entry : m_languages) {
    const CMessageColl& language = *entry.second;
    write(FormatLanguageHeader(language.Language(), language.CodePage()));
    language.ForEachMessage(
        [&](const std::u16string& name, const std::u16string& text) { write(FormatMessageLine(name, text)); });
    write(kLanguageLineEnd);
  }
}

std::string CMessageManager::SaveBytes() const {
  std::string bytes;
  SaveTo([&bytes](std::string_view line) { bytes += line; });
  return bytes;
}

FileStatus CMessageManager::Save(const std::string& path) const {
  return WriteFileAtomically(path, [this](CFile& file) {
    SaveTo([&file](std::string_view line) { file.Write(line.data(), line.size()); });
  });
}

}  // namespace qorv
