// The Languages collection: one CMessageColl per language, keyed by the
// language name (ASCII letters compare without case), read from and
// written to the language file format (language_file.h).
//
// Every member holds the collection's re-entrant lock; Load holds it from
// clearing the old languages to the end of the data, and Save holds it and
// each language's own lock while that language is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "automation/auto_object.h"
#include "automation/program_interfaces.h"
#include "messages/byte_line_reader.h"
#include "messages/message_coll.h"
#include "platform/ini_profile.h"
#include "platform/unicode.h"

namespace qorv {

class CMessageManager final : public CAutoObject, public IMessageManager {
 public:
  CMessageManager() = default;

  static ComPtr<CMessageManager> Create();

  QORV_FORWARD_IUNKNOWN
  QORV_DUAL_DISPATCH(IMessageManager, TypeInfoOf(ProgramInterface::kMessageManager))

  // IMessageManager
  HRESULT GetLanguage(BSTR name, IDispatch** language) override;
  HRESULT AddLanguage(BSTR name, LONG codePage, IDispatch** language) override;
  HRESULT RemoveLanguage(BSTR name) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Languages(VARIANT* languages) override;
  // Reading and writing through stream arguments is not available yet;
  // both answer E_NOTIMPL and change nothing.
  HRESULT Load(VARIANT source) override;
  HRESULT Save(VARIANT destination) override;

  // The collection of that language, or null.
  ComPtr<CMessageColl> Find(std::u16string_view name) const;
  // Creates an empty collection for the language and stores it, taking the
  // place of a language of that name (whose holders keep the old one). The
  // map keeps the name as first entered; the collection has the new name.
  ComPtr<CMessageColl> AddLanguage(std::u16string_view name, int32_t codePage = 0);
  // Removes the language; an absent name is no error.
  void RemoveLanguage(std::u16string_view name);
  // A literal is plain text, never a BSTR.
  void RemoveLanguage(const char16_t* name) { RemoveLanguage(std::u16string_view(name)); }

  size_t Count() const;
  // Appends every language name, in map order, to names.
  void CopyNames(std::vector<std::u16string>& names) const;
  // Every collection, in map order.
  std::vector<ComPtr<CMessageColl>> Languages() const;

  // Replaces every language with those of the language file at path. A
  // file that cannot be opened leaves the collection unchanged; a read
  // error part way keeps the languages read so far. Either way the status
  // names the file and the error.
  Status Load(const std::string& path);
  // The same, from the bytes of a language file held in memory.
  Status LoadBytes(std::string_view bytes);
  // The same, from any source of byte lines; sourceName is what errors name.
  Status LoadLines(IByteLineSource& source, const std::string& sourceName);

  // Writes every language in the file format. The file is replaced only
  // when it has been written completely.
  Status Save(const std::string& path) const;
  std::string SaveBytes() const;
  // Hands the file's bytes to write, one call per line. What write throws
  // ends the saving and passes through.
  void SaveTo(const std::function<void(std::string_view line)>& write) const;

 protected:
  ~CMessageManager() override = default;
  void* OwnInterface(REFIID iid) override;
  HRESULT FindInterface(REFIID iid, void** object) override;

 private:
  using Map = std::map<std::u16string, ComPtr<CMessageColl>, NoCaseAsciiLess>;

  mutable std::recursive_mutex m_lock;
  Map m_languages;
};

}  // namespace qorv
