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
#include "objects/program_interfaces.h"
#include "objects/languages/message_coll.h"
#include "platform/ini_profile.h"
#include "platform/unicode.h"

namespace qorv {

class CBaseStream;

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
  // Replaces every language with those read from the source: a path, a
  // stream, or any value's bytes. A source that cannot be opened leaves the
  // collection unchanged; a read error part way keeps what was read. A path
  // must name a regular file (or a URL); a line longer than 1 MiB, more
  // than 1000 languages or a file in UTF-16 stop the load with error 13
  // and a text that names the line.
  HRESULT Load(VARIANT source) override;
  // Writes every language to a path or a stream. A file is replaced only
  // once it has been written completely.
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

  // Load from the language file at path, as an open file stream, so any
  // file name works. The status names the file and the error.
  Status Load(const std::string& path);
  // Load from the bytes of a language file held in memory.
  Status LoadBytes(std::string_view bytes);

  // Save to the file at path, replacing it only once it is complete.
  Status Save(const std::string& path) const;
  std::string SaveBytes() const;
  // Writes every language in the file format, one Write per line; the first
  // failing Write ends it with its error.
  HRESULT SaveToStream(IStream* stream) const;

 protected:
  ~CMessageManager() override = default;
  void* OwnInterface(REFIID iid) override;
  HRESULT FindInterface(REFIID iid, void** object) override;

 private:
  // A failure with a text of its own (a line too long, too many languages,
  // not UTF-8, not a regular file) puts that text in refusal.
  HRESULT LoadSource(const VARIANT& source, std::string& refusal);
  HRESULT LoadLines(CBaseStream& lines, std::string& refusal);

  using Map = std::map<std::u16string, ComPtr<CMessageColl>, NoCaseAsciiLess>;

  mutable std::recursive_mutex m_lock;
  Map m_languages;
};

}  // namespace qorv
