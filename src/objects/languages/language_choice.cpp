/*
 * Holds the application's language choice. The Languages collection comes from a language file,
 * and its names are copied into a list once the load ends. The current message collection and its
 * index live under a mutex. A select by index or by name looks up a name from the copied list in
 * the collection, then stores the result under that mutex. Readers on other threads take a counted
 * reference to the current collection under the lock and read from it after the lock is released.
 * MakeMessageLookup wraps one collection in a function that keeps the collection alive.
 */
#include "objects/languages/language_choice.h"

#include "platform/text_conversion.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {

CLanguageChoice::CLanguageChoice() : CLanguageChoice(CMessageManager::Create()) {}

// A null argument is replaced by a fresh empty manager, so m_pLanguages is never null and the
// members below dereference it without a check.
CLanguageChoice::CLanguageChoice(ComPtr<CMessageManager> languages)
    : m_pLanguages(languages ? std::move(languages) : CMessageManager::Create()) {}

Status CLanguageChoice::LoadLanguageFile(const std::string& path) {
  Status status = m_pLanguages->Load(path);
  // The names are copied even when Load fails, because a failed load may keep, clear or partly
  // refill the collection; the list then matches whatever the collection holds.
  CopyLanguageNames();
  return status;
}

void CLanguageChoice::CopyLanguageNames() {
  // CopyNames appends, so the old list must be emptied first or the names would repeat.
  m_aLanguageNames.clear();
  m_pLanguages->CopyNames(m_aLanguageNames);
}

Status CLanguageChoice::SelectLanguage(int index) {
  ComPtr<CMessageColl> released;
  {
    std::lock_guard lock(m_lock);
    m_nLanguage = index;
    // The old collection moves into a local that outlives both locks, so its last reference is
    // dropped only after m_lock is no longer held.
    released = std::move(m_pMessages);
    m_pMessages = nullptr;
    // Storing the index and dropping the collection happen before this check, so a failed select
    // leaves no language current instead of keeping the previous one.
    if (index < 0 || size_t(index) >= m_aLanguageNames.size()) {
      m_nLanguage = -1;
      return Status::Failure({}, kErrorInvalidParameter,
                             "language index " + std::to_string(index) + " is out of range (" +
                                 std::to_string(m_aLanguageNames.size()) + " languages)");
    }
  }
  // The name may have left the collection since the names were copied;
  // then no text is current under this index.
  auto found = m_pLanguages->Find(m_aLanguageNames[size_t(index)]);
  // Find ran without m_lock, so m_lock is never held while waiting for the manager's lock. If
  // another select stored a different index meanwhile, this result is discarded and the later
  // choice stands.
  std::lock_guard lock(m_lock);
  if (m_nLanguage == index) m_pMessages = std::move(found);
  return Status::Success();
}

bool CLanguageChoice::SelectLanguageByName(std::u16string_view name) {
  for (size_t i = 0; i < m_aLanguageNames.size(); ++i) {
    // The first name that compares equal wins; with "English" and "ENGLISH" both in the list,
    // "english" selects the first.
    if (CompareNoCaseAscii(m_aLanguageNames[i], name) == 0) {
      return SelectLanguage(int(i)).ok();  // i is in range
    }
  }
  return false;
}

bool CLanguageChoice::SelectLanguageByName(std::string_view utf8Name) {
  return SelectLanguageByName(Utf8ToUtf16(utf8Name));
}

std::string CLanguageChoice::LookupMessage(std::u16string_view name) const {
  // The counted reference keeps the collection alive for the lookup even if another thread selects
  // a different language at the same moment.
  const auto messages = CurrentMessages();
  return messages ? ToNarrow(messages->Lookup(name)) : std::string();
}

std::string CLanguageChoice::LookupMessage(std::string_view name) const {
  return LookupMessage(std::u16string_view(ToWide(name)));
}

int CLanguageChoice::CurrentIndex() const {
  std::lock_guard lock(m_lock);
  return m_nLanguage;
}

ComPtr<CMessageColl> CLanguageChoice::CurrentMessages() const {
  std::lock_guard lock(m_lock);
  return m_pMessages;
}

std::string CLanguageChoice::CurrentLanguageName() const {
  const auto messages = CurrentMessages();
  // This is the collection's own name, which can differ in letter case from the list entry:
  // AddLanguage("ENGLISH") over an existing "English" keeps the key "English" but names the new
  // collection "ENGLISH".
  return messages ? Utf16ToUtf8(messages->Language()) : std::string();
}

std::function<std::string(const char* name)> MakeMessageLookup(ComPtr<CMessageColl> messages) {
  // The function object holds the moved reference, so the collection lives as long as any copy of
  // the function does.
  return [messages = std::move(messages)](const char* name) -> std::string {
    if (!messages || !name) return {};
    return ToNarrow(messages->Lookup(ToWide(name)));
  };
}

}  // namespace qorv
