// The language state the application keeps: the Languages collection, the
// language names fixed once after loading, the current language and its
// index. Every text of the windows and the build log is fetched through
// LookupMessage.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "objects/languages/message_coll.h"
#include "objects/languages/message_manager.h"

namespace qorv {

class CLanguageChoice {
 public:
  // Starts with an empty Languages collection and no language.
  CLanguageChoice();
  explicit CLanguageChoice(ComPtr<CMessageManager> languages);

  // Loads the language file into the Languages collection and copies the
  // language names. The names stay fixed afterwards, whatever later calls
  // do to the collection. No names means the file is missing, unreadable
  // or holds no valid section.
  Status LoadLanguageFile(const std::string& path);
  // Copies the names of the Languages collection as they are now.
  void CopyLanguageNames();

  // Makes the language at index current. The index is stored and the
  // current language released first; an index outside the names fails
  // (error 87), leaving no language current (index -1).
  Status SelectLanguage(int index);
  // Selects the first name equal to name (ASCII letters without case).
  // Returns false, changing nothing, when no name matches.
  bool SelectLanguageByName(std::u16string_view name);
  bool SelectLanguageByName(std::string_view utf8Name);

  // The current language's text for name, in UTF-8; empty when the
  // language lacks it or no language is current. Safe from any thread.
  std::string LookupMessage(std::u16string_view name) const;
  std::string LookupMessage(std::string_view name) const;
  std::string LookupMessage(const char* name) const { return LookupMessage(std::string_view(name ? name : "")); }

  const ComPtr<CMessageManager>& Languages() const { return m_pLanguages; }
  const std::vector<std::u16string>& LanguageNames() const { return m_aLanguageNames; }
  // The current index, -1 for none.
  int CurrentIndex() const;
  // The current collection; null when none is current.
  ComPtr<CMessageColl> CurrentMessages() const;
  // The current collection's own language name in UTF-8 (what the profile
  // records); empty when none is current.
  std::string CurrentLanguageName() const;

 private:
  const ComPtr<CMessageManager> m_pLanguages;
  std::vector<std::u16string> m_aLanguageNames;
  // Guards m_pMessages and m_nLanguage: the build worker reads the
  // current language while the UI thread owns the choice.
  mutable std::mutex m_lock;
  ComPtr<CMessageColl> m_pMessages;
  int m_nLanguage = -1;
};

// A lookup the build worker can keep and call from its own thread: the
// text of name in the given collection, UTF-8; empty for an absent name or
// a null collection. The collection stays alive as long as the function.
std::function<std::string(const char* name)> MakeMessageLookup(ComPtr<CMessageColl> messages);

}  // namespace qorv
