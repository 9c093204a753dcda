// A dictionary of text pairs: names are unique ignoring ASCII case, entries
// keep the order of first insertion, and values are text. The system-
// information object stands on it; its automation face (Item, Key, _NewEnum,
// the persistence interface) forwards to the members here. The lock is
// re-entrant, so a writer handed to SavePersisted may call back in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/unicode.h"

namespace qorv {

// Chooses one entry: by position counted from 1, or by name.
class CollectionSelector {
 public:
  static CollectionSelector Position(int64_t oneBased) { return CollectionSelector(oneBased); }
  // A 16-bit integer selector counts without sign, so -1 is position 65535.
  static CollectionSelector Position16(int16_t oneBased) { return CollectionSelector(int64_t(uint16_t(oneBased))); }
  static CollectionSelector Name(std::u16string name) { return CollectionSelector(std::move(name)); }

  bool IsPosition() const { return std::holds_alternative<int64_t>(m_value); }
  int64_t PositionValue() const { return std::get<int64_t>(m_value); }
  const std::u16string& NameValue() const { return std::get<std::u16string>(m_value); }

 private:
  explicit CollectionSelector(int64_t p) : m_value(p) {}
  explicit CollectionSelector(std::u16string n) : m_value(std::move(n)) {}
  std::variant<int64_t, std::u16string> m_value;
};

class CDictionaryCollection {
 public:
  // Receives the persisted form piece by piece; a failure result stops the write.
  using WriteFn = std::function<HRESULT(const uint8_t* data, size_t size)>;

  static constexpr uint8_t kPersistVersion = 0x00;
  static constexpr uint16_t kTypeBstr = 8;
  static constexpr uint16_t kEndMark = 0xFFFF;

  CDictionaryCollection() = default;
  virtual ~CDictionaryCollection() = default;
  CDictionaryCollection(const CDictionaryCollection&) = delete;
  CDictionaryCollection& operator=(const CDictionaryCollection&) = delete;

  // Appends a new pair and remembers it for later rebuilds. kKeyAlreadyExists,
  // with nothing changed, when the name is present in any case.
  HRESULT Add(std::u16string_view name, std::u16string_view value);
  bool Exists(std::u16string_view name) const;
  int32_t Count() const;

  // The selected entry's value. kDispBadIndex for a position out of range;
  // kFalse with no value for an absent name.
  HRESULT Item(const CollectionSelector& selector, std::optional<std::u16string>& value) const;
  // The selected entry's name as stored. kDispBadIndex for a position out of
  // range; kOk with no name for an absent name.
  HRESULT Key(const CollectionSelector& selector, std::optional<std::u16string>& name) const;

  // The entry at a 0-based position; false past the end. For enumerators and lists.
  bool EntryAt(size_t index, std::u16string& name, std::u16string& value) const;
  bool NameAt(size_t index, std::u16string& name) const;
  // Appends up to max names from a 0-based position on, under one lock;
  // returns how many.
  size_t CopyNames(size_t from, size_t max, std::vector<std::u16string>& names) const;

  // Writes the persisted form: version byte, then name and value of every
  // entry in order as VT_BSTR records, then the end mark. Returns the first
  // failing write's result, else kOk.
  HRESULT SavePersisted(const WriteFn& write) const;
  std::vector<uint8_t> PersistedBytes() const;

 protected:
  using Map = std::map<std::u16string, std::u16string, NoCaseAsciiLess>;

  std::recursive_mutex& Lock() const { return m_lock; }
  // The members below expect the caller to hold Lock().
  // Inserts the name at the end of the order, or overwrites its value in place.
  void SetLocked(std::u16string_view name, std::u16string_view value);
  void ClearLocked();
  void RememberAddedLocked(std::u16string_view name, std::u16string_view value);
  // Sets every remembered pair again, in the order they were given.
  void ReapplyAddedLocked();
  std::u16string ValueLocked(std::u16string_view name) const;

 private:
  // Finds the entry a selector names: kOk, kFalse for an absent name, or kDispBadIndex.
  HRESULT ResolveLocked(const CollectionSelector& selector, Map::const_iterator& entry) const;

  mutable std::recursive_mutex m_lock;
  std::vector<std::u16string> m_added;  // name, value, name, value ...
  Map m_map;
  std::vector<Map::iterator> m_order;
};

}  // namespace qorv
