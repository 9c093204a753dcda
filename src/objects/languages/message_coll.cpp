/*
 * Implements one language's message collection behind a recursive mutex. Each C++ member takes the
 * lock, works on the map and returns copies, so results stay valid after the lock is released. The
 * IMessageColl members are thin adapters. They cut BSTR names and texts at their first NUL, call
 * the C++ members, and hand results back through StoreText or StoreVariantArray. Names() and
 * Messages() build vectors in map order. ForEachMessage and the two array properties hold the lock
 * while they walk the map.
 */
#include "objects/languages/message_coll.h"

#include "automation/automation_values.h"
#include "objects/languages/message_format.h"

namespace qorv {

CMessageColl::CMessageColl(std::u16string language, int32_t codePage)
    : m_language(std::move(language)), m_codePage(codePage) {}

ComPtr<CMessageColl> CMessageColl::Create(std::u16string language, int32_t codePage) {
  return MakeObject<CMessageColl>(std::move(language), codePage);
}

// The interface is dual, so IDispatch and IMessageColl both resolve to the same IMessageColl
// pointer; any other id yields null here.
void* CMessageColl::OwnInterface(REFIID iid) {
  if (iid == IID_IDispatch || iid == IID_IMessageColl) return static_cast<IMessageColl*>(this);
  return nullptr;
}

// The text is returned as a copy, so it stays valid after the lock is released even if the entry
// is replaced or removed.
std::u16string CMessageColl::Lookup(std::u16string_view name) const {
  std::lock_guard lock(m_lock);
  const auto it = m_messages.find(name);
  return it == m_messages.end() ? std::u16string() : it->second;
}

std::u16string CMessageColl::FormatMessage(std::u16string_view name, std::u16string_view a1,
                                           std::u16string_view a2, std::u16string_view a3,
                                           std::u16string_view a4, std::u16string_view a5,
                                           std::u16string_view a6, std::u16string_view a7,
                                           std::u16string_view a8) const {
  // The text is copied under the lock and expanded outside it.
  const std::u16string text = Lookup(name);
  // Example: the stored text "File %1 of %2" with a1 "a.txt" and a2 "b.txt" expands to "File a.txt
  // of b.txt"; an absent name expands the empty text to an empty result.
  return ExpandMessagePlaceholders(text, {a1, a2, a3, a4, a5, a6, a7, a8});
}

void CMessageColl::AddMessage(std::u16string_view name, std::u16string_view text) {
  std::lock_guard lock(m_lock);
  // Searching by view first means a key string is built only when the name is new.
  const auto it = m_messages.find(name);
  if (it != m_messages.end())
    it->second.assign(text);
  else
    m_messages.emplace(std::u16string(name), std::u16string(text));
}

void CMessageColl::RemoveMessage(std::u16string_view name) {
  std::lock_guard lock(m_lock);
  const auto it = m_messages.find(name);
  if (it != m_messages.end()) m_messages.erase(it);
}

size_t CMessageColl::Count() const {
  std::lock_guard lock(m_lock);
  return m_messages.size();
}

std::vector<std::u16string> CMessageColl::Names() const {
  std::lock_guard lock(m_lock);
  std::vector<std::u16string> names;
  names.reserve(m_messages.size());
  // Names() and Messages() each take the lock on their own, so they match element by element only
  // when no writer runs between the two calls.
  for (const auto& entry : m_messages) names.push_back(entry.first);
  return names;
}

std::vector<std::u16string> CMessageColl::Messages() const {
  std::lock_guard lock(m_lock);
  std::vector<std::u16string> texts;
  texts.reserve(m_messages.size());
  for (const auto& entry : m_messages) texts.push_back(entry.second);
  return texts;
}

void CMessageColl::ForEachMessage(const MessageVisitor& visit) const {
  std::lock_guard lock(m_lock);
  // The mutex is recursive, so visit may read this same collection from the same thread without
  // deadlocking.
  for (const auto& [name, text] : m_messages) visit(name, text);
}

// --- IMessageColl. Names and texts are taken up to their first NUL;
// FormatMessage's arguments are inserted whole.

HRESULT CMessageColl::GetMessage(BSTR name, BSTR* text) { return StoreText(Lookup(TextUpToNul(name)), text); }

// The name is cut at its first NUL like the other members, while the eight arguments keep any
// embedded NULs.
HRESULT CMessageColl::FormatMessage(BSTR name, BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7,
                                    BSTR a8, BSTR* text) {
  return StoreText(FormatMessage(TextUpToNul(name), BstrView(a1), BstrView(a2), BstrView(a3), BstrView(a4),
                                 BstrView(a5), BstrView(a6), BstrView(a7), BstrView(a8)),
                   text);
}

HRESULT CMessageColl::AddMessage(BSTR name, BSTR text) {
  // Both name and text are cut at their first NUL; the call always reports S_OK.
  AddMessage(TextUpToNul(name), TextUpToNul(text));
  return S_OK;
}

HRESULT CMessageColl::RemoveMessage(BSTR name) {
  RemoveMessage(TextUpToNul(name));
  return S_OK;
}

HRESULT CMessageColl::get_Count(LONG* count) {
  // A null out pointer gives E_POINTER; the count is narrowed to LONG for the automation
  // interface.
  if (!count) return E_POINTER;
  *count = LONG(Count());
  return S_OK;
}

HRESULT CMessageColl::get_Language(BSTR* language) { return StoreText(m_language, language); }

HRESULT CMessageColl::get_CodePage(LONG* codePage) {
  if (!codePage) return E_POINTER;
  *codePage = m_codePage;
  return S_OK;
}

HRESULT CMessageColl::get_Names(VARIANT* names) {
  // The callback ignores its index and advances one shared iterator, so it relies on
  // StoreVariantArray calling it once per element in order. Holding the lock for the whole call
  // keeps the size and the map from changing in between.
  std::lock_guard lock(m_lock);
  auto it = m_messages.begin();
  return StoreVariantArray(m_messages.size(), [&it](size_t, VARIANT& element) { FillText(element, (it++)->first); },
                           names);
}

HRESULT CMessageColl::get_Messages(VARIANT* messages) {
  std::lock_guard lock(m_lock);
  auto it = m_messages.begin();
  // Same scheme as get_Names, filling the elements with the texts in the same map order.
  return StoreVariantArray(m_messages.size(), [&it](size_t, VARIANT& element) { FillText(element, (it++)->second); },
                           messages);
}

}  // namespace qorv
