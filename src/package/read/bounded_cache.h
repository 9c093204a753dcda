// A cache of values by ordered key that holds at most a given number of
// bytes: putting a value in drops the least recently used ones until the
// rest fits. Keys are ordered so a caller can find the nearest entry at or
// before a place (the checkpoint before an offset). Not locked: its owner
// guards it.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <utility>

namespace qorv {

template <typename Key, typename Value>
class CBoundedCache {
 public:
  explicit CBoundedCache(size_t capacity) : m_capacity(capacity) {}

  // The value at key, now the most recently used; null when absent.
  Value* Find(const Key& key) {
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : Touch(it);
  }
  // The entry with the greatest key not above key, for which accept(key)
  // holds; null when there is none. Touches it.
  template <typename Accept>
  std::pair<const Key*, Value*> FindAtOrBefore(const Key& key, Accept accept) {
    auto it = m_entries.upper_bound(key);
    if (it == m_entries.begin()) return {nullptr, nullptr};
    --it;
    if (!accept(it->first)) return {nullptr, nullptr};
    return {&it->first, Touch(it)};
  }
  // Keeps value under key when it fits at all (bytes no more than the
  // capacity), dropping the least recently used entries to make room.
  void Put(const Key& key, Value value, size_t bytes) {
    if (bytes > m_capacity) return;
    Erase(key);
    while (m_used + bytes > m_capacity && !m_order.empty()) {
      const Key oldest = m_order.back();
      Erase(oldest);
    }
    m_order.push_front(key);
    m_entries.emplace(key, Entry{std::move(value), bytes, m_order.begin()});
    m_used += bytes;
  }
  size_t Used() const { return m_used; }
  size_t Capacity() const { return m_capacity; }
  size_t Count() const { return m_entries.size(); }

 private:
  struct Entry {
    Value value;
    size_t bytes;
    typename std::list<Key>::iterator place;
  };
  using Iterator = typename std::map<Key, Entry>::iterator;

  Value* Touch(Iterator it) {
    m_order.splice(m_order.begin(), m_order, it->second.place);
    return &it->second.value;
  }
  void Erase(const Key& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    m_used -= it->second.bytes;
    m_order.erase(it->second.place);
    m_entries.erase(it);
  }

  size_t m_capacity;
  size_t m_used = 0;
  std::map<Key, Entry> m_entries;
  std::list<Key> m_order;  // most recently used first
};

}  // namespace qorv
