/*
 * Stores one language's messages by name behind a lock, together with the language name and code
 * page. Each accessor and mutator takes the lock. FormatMessage looks up a text and fills up to
 * eight arguments into it through ExpandMessagePlaceholders.
 */
#include "messages/message_coll.h"

#include "messages/message_format.h"

namespace qorv {

CMessageColl::CMessageColl(std::u16string language, int32_t codePage)
    : m_language(std::move(language)), m_codePage(codePage) {}

std::shared_ptr<CMessageColl> CMessageColl::Create(std::u16string language, int32_t codePage) {
  return std::make_shared<CMessageColl>(std::move(language), codePage);
}

// An absent name gives an empty text, so FormatMessage then expands an empty string.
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
  return ExpandMessagePlaceholders(text, {a1, a2, a3, a4, a5, a6, a7, a8});
}

void CMessageColl::AddMessage(std::u16string_view name, std::u16string_view text) {
  std::lock_guard lock(m_lock);
  // An existing entry keeps its stored key and only gets the new text.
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

// Names and Messages both walk the map in order, so a name and its text share an index when no
// change falls between the two calls.
std::vector<std::u16string> CMessageColl::Names() const {
  std::lock_guard lock(m_lock);
  std::vector<std::u16string> names;
  names.reserve(m_messages.size());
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
  // visit runs while the lock is held, so no other thread can change the messages during the walk.
  for (const auto& [name, text] : m_messages) visit(name, text);
}

}  // namespace qorv
