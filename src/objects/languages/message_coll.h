// One language: message names mapped to message texts, plus the language's
// name and code page. Names ignore the case of the ASCII letters only.
//
// Every member takes the collection's own re-entrant lock, so the build
// worker and the UI thread may use one collection at the same time. It is an
// automation object (IMessageColl): it counts its own references, and C++
// code holds it through ComPtr.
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
#include "platform/unicode.h"

namespace qorv {

class CMessageColl final : public CAutoObject, public IMessageColl {
 public:
  // An empty collection. The name and code page are fixed at creation.
  CMessageColl() = default;
  CMessageColl(std::u16string language, int32_t codePage);

  static ComPtr<CMessageColl> Create(std::u16string language = {}, int32_t codePage = 0);

  QORV_FORWARD_IUNKNOWN
  QORV_DUAL_DISPATCH(IMessageColl, TypeInfoOf(ProgramInterface::kMessageColl))

  // IMessageColl
  HRESULT GetMessage(BSTR name, BSTR* text) override;
  HRESULT FormatMessage(BSTR name, BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8,
                        BSTR* text) override;
  HRESULT AddMessage(BSTR name, BSTR text) override;
  HRESULT RemoveMessage(BSTR name) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Language(BSTR* language) override;
  HRESULT get_CodePage(LONG* codePage) override;
  HRESULT get_Names(VARIANT* names) override;
  HRESULT get_Messages(VARIANT* messages) override;

  // The text stored under name; empty when there is none.
  std::u16string Lookup(std::u16string_view name) const;
  std::u16string GetMessage(std::u16string_view name) const { return Lookup(name); }

  // The text stored under name with its placeholders expanded (see
  // message_format.h); empty when there is no such message.
  std::u16string FormatMessage(std::u16string_view name, std::u16string_view a1 = {}, std::u16string_view a2 = {},
                               std::u16string_view a3 = {}, std::u16string_view a4 = {},
                               std::u16string_view a5 = {}, std::u16string_view a6 = {},
                               std::u16string_view a7 = {}, std::u16string_view a8 = {}) const;

  // Stores text under name. An existing entry keeps the letter case of its
  // name and only gets the new text.
  void AddMessage(std::u16string_view name, std::u16string_view text);
  // Removes the entry; an absent name is no error.
  void RemoveMessage(std::u16string_view name);
  // Literals are plain text, never BSTRs: these keep them away from the
  // interface members of the same name.
  void AddMessage(const char16_t* name, const char16_t* text) {
    AddMessage(std::u16string_view(name), std::u16string_view(text));
  }
  void RemoveMessage(const char16_t* name) { RemoveMessage(std::u16string_view(name)); }

  size_t Count() const;
  const std::u16string& Language() const { return m_language; }
  int32_t CodePage() const { return m_codePage; }

  // Names and texts in map order; element i of Messages() belongs to
  // element i of Names().
  std::vector<std::u16string> Names() const;
  std::vector<std::u16string> Messages() const;

  // Calls visit for every entry in map order while holding the lock, so a
  // writer sees one consistent state of the collection.
  using MessageVisitor = std::function<void(const std::u16string& name, const std::u16string& text)>;
  void ForEachMessage(const MessageVisitor& visit) const;

 protected:
  ~CMessageColl() override = default;
  void* OwnInterface(REFIID iid) override;

 private:
  using Map = std::map<std::u16string, std::u16string, NoCaseAsciiLess>;

  mutable std::recursive_mutex m_lock;
  Map m_messages;
  // Set once at creation and never changed, so reading needs no lock.
  const std::u16string m_language;
  const int32_t m_codePage = 0;
};

}  // namespace qorv
