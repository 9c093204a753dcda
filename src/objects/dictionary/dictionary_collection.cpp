/*
 * Implements the ordered, case-blind text dictionary: m_map holds the pairs, and m_order keeps map
 * iterators in insertion order for position lookups and enumeration. Public members take the
 * re-entrant lock (SavePersisted only after its version byte), and the Locked helpers rely on the
 * caller holding it. Add also records each pair in m_added, so a subclass can clear and rebuild
 * with ReapplyAddedLocked. SavePersisted streams a version byte, BSTR records and an end mark
 * through a caller's writer.
 */
#include "objects/dictionary/dictionary_collection.h"

namespace qorv {
namespace {

// Little-endian: 0x1234 is written as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t((v >> shift) & 0xFF));
}

// One VT_BSTR record: type, byte length including the NUL, UTF-16LE text, NUL.
std::vector<uint8_t> BstrRecord(std::u16string_view text) {
  std::vector<uint8_t> record;
  record.reserve(2 + 4 + 2 * text.size() + 2);
  PutU16(record, CDictionaryCollection::kTypeBstr);
  // The length counts bytes: "ab" gives 6, and the whole record is 2 + 4 + 6 = 12 bytes.
  PutU32(record, uint32_t(2 * text.size() + 2));
  for (char16_t c : text) PutU16(record, uint16_t(c));
  PutU16(record, 0);
  return record;
}

}  // namespace

HRESULT CDictionaryCollection::Add(std::u16string_view name, std::u16string_view value) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The map compares without ASCII case, so "Name" is refused when "NAME" exists.
  if (m_map.find(name) != m_map.end()) return CTL_E_KEYALREADYEXISTS;
  SetLocked(name, value);
  RememberAddedLocked(name, value);
  return S_OK;
}

bool CDictionaryCollection::Exists(std::u16string_view name) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_map.find(name) != m_map.end();
}

int32_t CDictionaryCollection::Count() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // m_order gets one iterator only for each new name, so its size equals the map's.
  return int32_t(m_order.size());
}

HRESULT CDictionaryCollection::ResolveLocked(const CollectionSelector& selector, Map::const_iterator& entry) const {
  if (selector.IsPosition()) {
    // Position 1 is index 0; position 0 or a position past the count gives DISP_E_BADINDEX.
    const int64_t index = selector.PositionValue() - 1;
    if (index < 0 || index >= int64_t(m_order.size())) return DISP_E_BADINDEX;
    entry = m_order[size_t(index)];
    return S_OK;
  }
  entry = m_map.find(selector.NameValue());
  return entry == m_map.end() ? S_FALSE : S_OK;
}

HRESULT CDictionaryCollection::Item(const CollectionSelector& selector, std::optional<std::u16string>& value) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  value.reset();
  Map::const_iterator entry;
  const HRESULT r = ResolveLocked(selector, entry);
  if (r == S_OK) value = entry->second;
  return r;
}

HRESULT CDictionaryCollection::Key(const CollectionSelector& selector, std::optional<std::u16string>& name) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  name.reset();
  Map::const_iterator entry;
  const HRESULT r = ResolveLocked(selector, entry);
  // Only a bad position is a failure here.
  if (FAILED(r)) return r;
  if (r == S_OK) name = entry->first;
  // An absent name is no error for Key: the result is simply empty.
  return S_OK;
}

bool CDictionaryCollection::EntryAt(size_t index, std::u16string& name, std::u16string& value) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (index >= m_order.size()) return false;
  name = m_order[index]->first;
  value = m_order[index]->second;
  return true;
}

bool CDictionaryCollection::NameAt(size_t index, std::u16string& name) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (index >= m_order.size()) return false;
  name = m_order[index]->first;
  return true;
}

size_t CDictionaryCollection::CopyNames(size_t from, size_t max, std::vector<std::u16string>& names) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  size_t copied = 0;
  // A start at or past the count copies nothing and returns 0.
  for (size_t i = from; i < m_order.size() && copied < max; ++i, ++copied) names.push_back(m_order[i]->first);
  return copied;
}

HRESULT CDictionaryCollection::SavePersisted(const WriteFn& write) const {
  const uint8_t version = kPersistVersion;
  HRESULT r = write(&version, 1);
  if (FAILED(r)) return r;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // One record at a time, so memory stays bounded by the longest text.
  // The writer may call back into the collection on this thread (the lock
  // is re-entrant), so each record is copied out before it is written and
  // the position is checked against the current order every time.
  for (size_t i = 0; i < m_order.size(); ++i) {
    const std::vector<uint8_t> name = BstrRecord(m_order[i]->first);
    const std::vector<uint8_t> value = BstrRecord(m_order[i]->second);
    r = write(name.data(), name.size());
    if (FAILED(r)) return r;
    r = write(value.data(), value.size());
    if (FAILED(r)) return r;
  }
  // The end mark goes out low byte first, FF FF.
  const uint8_t end[2] = {uint8_t(kEndMark & 0xFF), uint8_t(kEndMark >> 8)};
  r = write(end, sizeof end);
  // A success code other than S_OK from the final write is reported as S_OK.
  return FAILED(r) ? r : S_OK;
}

std::vector<uint8_t> CDictionaryCollection::PersistedBytes() const {
  std::vector<uint8_t> bytes;
  // This writer never fails, so the bytes always hold the complete form.
  SavePersisted([&bytes](const uint8_t* data, size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return S_OK;
  });
  return bytes;
}

void CDictionaryCollection::SetLocked(std::u16string_view name, std::u16string_view value) {
  const auto found = m_map.find(name);
  if (found != m_map.end()) {
    // A present name keeps its stored spelling and position; only the value changes.
    found->second.assign(value);
    return;
  }
  const auto inserted = m_map.emplace(std::u16string(name), std::u16string(value)).first;
  // std::map insertion leaves earlier iterators valid, so the stored m_order entries stay usable.
  m_order.push_back(inserted);
}

void CDictionaryCollection::ClearLocked() {
  // m_added is left as it is, so ReapplyAddedLocked can restore the added pairs afterwards.
  m_order.clear();
  m_map.clear();
}

void CDictionaryCollection::RememberAddedLocked(std::u16string_view name, std::u16string_view value) {
  m_added.emplace_back(name);
  m_added.emplace_back(value);
}

void CDictionaryCollection::ReapplyAddedLocked() {
  // The i + 1 < size test skips an unpaired last name; a pair whose name is already present just
  // overwrites that value.
  for (size_t i = 0; i + 1 < m_added.size(); i += 2) SetLocked(m_added[i], m_added[i + 1]);
}

std::u16string CDictionaryCollection::ValueLocked(std::u16string_view name) const {
  const auto found = m_map.find(name);
  return found == m_map.end() ? std::u16string() : found->second;
}

}  // namespace qorv
