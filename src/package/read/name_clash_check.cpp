#include "package/read/name_clash_check.h"

#include <random>
#include <vector>

#include "package/names/display_path.h"
#include "package/read/package_reader.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

// A polynomial hash modulo 2^61 - 1 with a random base: two different names
// of L bytes collide with a chance of at most L / 2^61 whatever their bytes,
// and the running value after each '/' is the hash of that folder's name.
class CNameHash {
 public:
  explicit CNameHash(uint64_t base) : m_base(base) {}
  void Add(unsigned char byte) { m_value = MulMod(m_value, m_base) + byte + 1; }
  // Never 0 (the empty slot), and the top bit free for the file mark.
  uint64_t Value() const { return (m_value % kPrime) + 1; }

 private:
  static constexpr uint64_t kPrime = (uint64_t(1) << 61) - 1;
  static uint64_t MulMod(uint64_t a, uint64_t b) {
    const unsigned __int128 p = (unsigned __int128)a * b;
    const uint64_t folded = uint64_t(p & kPrime) + uint64_t(p >> 61);
    return folded >= kPrime ? folded - kPrime : folded;
  }
  uint64_t m_base;
  uint64_t m_value = 1;
};

uint64_t RandomBase() {
  std::random_device device;
  const uint64_t r = (uint64_t(device()) << 32) | device();
  return (uint64_t(1) << 32) + r % ((uint64_t(1) << 60));
}

// Open addressing over 8-byte hashes; the top bit marks a file's name.
class CHashSet {
 public:
  static constexpr uint64_t kFileMark = uint64_t(1) << 63;

  // Adds the hash; false when a record of the same hash (file or not) is
  // already there.
  bool Insert(uint64_t hash, bool file) {
    if ((m_count + 1) * 4 > m_slots.size() * 3) Grow();
    for (size_t i = Home(hash);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i] == 0) {
        m_slots[i] = hash | (file ? kFileMark : 0);
        ++m_count;
        return true;
      }
      if ((m_slots[i] & ~kFileMark) == hash) return false;
    }
  }
  bool HoldsFile(uint64_t hash) const {
    if (m_slots.empty()) return false;
    for (size_t i = Home(hash);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i] == 0) return false;
      if ((m_slots[i] & ~kFileMark) == hash) return (m_slots[i] & kFileMark) != 0;
    }
  }
  uint64_t Count() const { return m_count; }

 private:
  size_t Home(uint64_t hash) const { return size_t(hash * 0x9E3779B97F4A7C15ull >> 20) & (m_slots.size() - 1); }
  void Grow() {
    std::vector<uint64_t> old(m_slots.empty() ? 1024 : m_slots.size() * 2, 0);
    old.swap(m_slots);
    m_count = 0;
    for (const uint64_t v : old)
      if (v != 0) Insert(v & ~kFileMark, (v & kFileMark) != 0);
  }
  std::vector<uint64_t> m_slots;
  uint64_t m_count = 0;
};

// A hash match to confirm: a name seen twice, or a folder that is a file.
struct Suspect {
  std::string name;      // the repeated name, or the file's
  std::string below;     // for a folder, a name below it
  bool confirmed = false;
  bool seenOnce = false;
};
constexpr size_t kMaxSuspects = 16;

// One pass over the records with their folded names; a failure of visit
// stops it and is the answer.
Status EachName(CPackageReader& reader, const std::function<bool()>& stop,
                const std::function<Status(const std::string&, bool folder)>& visit) {
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    if (stop && stop()) {
      problem = Status::Failure(reader.Path(), 0, "stopped");
      return false;
    }
    problem = visit(FoldedRecordName(rec.name), rec.folder);
    return problem.ok();
  });
  return problem.ok() ? walked : problem;
}

Status Confirm(CPackageReader& reader, const std::function<bool()>& stop, std::vector<Suspect>& suspects) {
  const Status walked = EachName(reader, stop, [&](const std::string& name, bool folder) {
    for (Suspect& s : suspects) {
      if (name != s.name) continue;
      if (s.below.empty()) {
        s.confirmed = s.confirmed || s.seenOnce;
        s.seenOnce = true;
      } else if (!folder) {
        s.confirmed = true;
      }
    }
    return Status::Success();
  });
  if (!walked) return walked;
  for (const Suspect& s : suspects) {
    if (!s.confirmed) continue;
    if (s.below.empty()) return reader.Damaged("two records are named \"" + DisplayPath(s.name) + "\"");
    return reader.Damaged("\"" + DisplayPath(s.name) + "\" is a file, yet \"" + DisplayPath(s.below) +
                          "\" is below it");
  }
  return Status::Success();
}

}  // namespace

std::string FoldedRecordName(std::u16string_view recordName) {
  std::string name = Utf16ToUtf8(recordName.empty() ? recordName : recordName.substr(recordName[0] == u'\\'));
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

Status CheckNameClashes(CPackageReader& reader, const std::function<bool()>& stop) {
  const uint64_t base = RandomBase();
  CHashSet names;
  std::vector<Suspect> suspects;
  auto hashOf = [&](const std::string& name) {
    CNameHash h(base);
    for (const char c : name) h.Add(static_cast<unsigned char>(c));
    return h.Value();
  };
  Status walked = EachName(reader, stop, [&](const std::string& name, bool folder) {
    if (names.Count() >= kMaxRecords) {
      return reader.Damaged("the index holds more than " + std::to_string(kMaxRecords) + " records");
    }
    if (!names.Insert(hashOf(name), !folder) && suspects.size() < kMaxSuspects) suspects.push_back({name, {}});
    return Status::Success();
  });
  if (!walked) return walked;
  // The folders of each name, found as the running hash at each '/'.
  walked = EachName(reader, stop, [&](const std::string& name, bool) {
    CNameHash h(base);
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '/' && names.HoldsFile(h.Value()) && suspects.size() < kMaxSuspects) {
        suspects.push_back({name.substr(0, i), name});
      }
      h.Add(static_cast<unsigned char>(name[i]));
    }
    return Status::Success();
  });
  if (!walked) return walked;
  if (suspects.empty()) return Status::Success();
  if (Status found = Confirm(reader, stop, suspects); !found) return found;
  // Only matches of different names are left: a chance of about one in 2^40
  // even for millions of names, yet all of them means names went unchecked.
  if (suspects.size() == kMaxSuspects) return reader.Damaged("the names cannot be checked for clashes");
  return Status::Success();
}

}  // namespace qorv
