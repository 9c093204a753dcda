/*
 * Keeps the Languages map from name to CMessageColl and exposes it both to C++ callers and through
 * the IMessageManager automation interface. Load and LoadBytes feed LoadLines, which parses each
 * line with ParseLanguageLine and routes entries into the collection of the latest header. Save
 * and SaveBytes go through SaveTo, which writes a header, the messages and a closing line per
 * language. The automation methods forward to the C++ members, passing BSTR names through
 * TextUpToNul.
 */
#include "messages/message_manager.h"

#include "automation/automation_values.h"
#include "messages/language_file.h"
#include "platform/file.h"
#include "platform/win32_error.h"

namespace qorv {

ComPtr<CMessageManager> CMessageManager::Create() { return MakeObject<CMessageManager>(); }

void* CMessageManager::OwnInterface(REFIID iid) {
  if (iid == IID_IDispatch || iid == IID_IMessageManager) return static_cast<IMessageManager*>(this);
  return nullptr;
}

HRESULT CMessageManager::FindInterface(REFIID iid, void** object) {
  if (iid == CLSID_MessageManager) return Hand(static_cast<IObjectSafety*>(this), object);
  return CAutoObject::FindInterface(iid, object);
}

ComPtr<CMessageColl> CMessageManager::Find(std::u16string_view name) const {
  std::lock_guard lock(m_lock);
  const auto it = m_languages.find(name);
  return it == m_languages.end() ? nullptr : it->second;
}

ComPtr<CMessageColl> CMessageManager::AddLanguage(std::u16string_view name, int32_t codePage) {
  // The collection is built before the lock is taken, so its construction never runs under the map
  // lock.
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

std::vector<ComPtr<CMessageColl>> CMessageManager::Languages() const {
  std::lock_guard lock(m_lock);
  std::vector<ComPtr<CMessageColl>> languages;
  languages.reserve(m_languages.size());
  for (const auto& entry : m_languages) languages.push_back(entry.second);
  return languages;
}

Status CMessageManager::Load(const std::string& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
    // The error code is read right after the failed open, before other calls can change it.
    const uint32_t code = GetLastError();
    return Status::Failure(path, code, "cannot open the language file: " + Win32ErrorText(code));
  }
  // Each chunk comes from file.Read; a CFileException thrown there is caught in LoadLines.
  CByteLineReader reader([&file](char* buffer, size_t count) { return file.Read(buffer, count); });
  return LoadLines(reader, path);
}

Status CMessageManager::LoadBytes(std::string_view bytes) {
  CByteLineReader reader(ReadFromMemory(bytes));
  return LoadLines(reader, {});
}

Status CMessageManager::LoadLines(IByteLineSource& source, const std::string& sourceName) {
  std::lock_guard lock(m_lock);
  // The old languages are dropped before the first line is read, so a read error part way leaves
  // only what was read so far.
  m_languages.clear();
  ComPtr<CMessageColl> section;
  std::string line;
  try {
    for (bool first = true; source.ReadLine(line); first = false) {
      std::string_view bytes = line;
      // A UTF-8 byte order mark is removed only from the first line.
      if (first && bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
      LanguageLine parsed = ParseLanguageLine(bytes);
      switch (parsed.kind) {
        // A repeated header replaces the earlier language of that name, so only the later
        // section's entries remain.
        case LanguageLine::Kind::kHeader: section = AddLanguage(parsed.name, parsed.codePage); break;
        case LanguageLine::Kind::kEntry:
          // Entries before the first header have no section and are dropped.
          if (section) section->AddMessage(parsed.name, parsed.text);
          break;
        case LanguageLine::Kind::kIgnored: break;
      }
    }
  } catch (const CFileException& e) {
    return Status::Failure(sourceName, e.LastError(), std::string("cannot read the language file: ") + e.what());
  }
  return Status::Success(sourceName);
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

Status CMessageManager::Save(const std::string& path) const {
  return WriteFileAtomically(path, [this](CFile& file) {
    SaveTo([&file](std::string_view line) { file.Write(line.data(), line.size()); });
  });
}

// --- IMessageManager

namespace {

// A null out gives E_POINTER; a missing collection gives S_OK with a null result, as GetLanguage
// does for an unknown name.
HRESULT StoreCollection(const ComPtr<CMessageColl>& collection, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (collection) {
    // The added reference belongs to the caller, who releases it.
    collection->AddRef();
    *out = static_cast<IMessageColl*>(collection.Get());
  }
  return S_OK;
}

}  // namespace

HRESULT CMessageManager::GetLanguage(BSTR name, IDispatch** language) {
  return StoreCollection(Find(TextUpToNul(name)), language);
}

HRESULT CMessageManager::AddLanguage(BSTR name, LONG codePage, IDispatch** language) {
  return StoreCollection(AddLanguage(TextUpToNul(name), codePage), language);
}

HRESULT CMessageManager::RemoveLanguage(BSTR name) {
  RemoveLanguage(TextUpToNul(name));
  return S_OK;
}

HRESULT CMessageManager::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = LONG(Count());
  return S_OK;
}

HRESULT CMessageManager::get_Languages(VARIANT* languages) {
  // The lock keeps the size and the iteration in step; the callback runs once per element and
  // advances it through the map in order.
  std::lock_guard lock(m_lock);
  auto it = m_languages.begin();
  return StoreVariantArray(
      m_languages.size(),
      [&it](size_t, VARIANT& element) {
        CMessageColl* collection = (it++)->second.Get();
        // Each array element holds its own reference to the collection.
        collection->AddRef();
        element.vt = VT_DISPATCH;
        element.pdispVal = static_cast<IMessageColl*>(collection);
      },
      languages);
}

HRESULT CMessageManager::Load(VARIANT) { return E_NOTIMPL; }

HRESULT CMessageManager::Save(VARIANT) { return E_NOTIMPL; }

}  // namespace qorv
