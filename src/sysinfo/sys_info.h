// The system-information object: a dictionary of text facts about the
// machine, the system and the user, gathered at construction and again on
// every Update. Pairs given through Add or SetValue survive every Update and
// win over collected values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/dictionary_collection.h"
#include "sysinfo/system_source.h"

namespace qorv {

class CSysInfo : public CDictionaryCollection {
 public:
  // Gathers the facts of this machine.
  CSysInfo();
  // Gathers the facts through the given source (tests pass fixtures).
  explicit CSysInfo(std::shared_ptr<const sysinfo::SystemSource> source);

  // Rebuilds every entry: the collectors in their fixed order, then the
  // remembered pairs. Always succeeds.
  hr::Result Update();

  // Sets a name (inserting it last when new) and remembers the pair.
  void SetValue(std::u16string_view name, std::u16string_view value);
  // The value of a name, or "" when it is absent.
  std::u16string GetValue(std::u16string_view name) const;
  // The entry at a 0-based position as 8-bit text; false past the end.
  bool GetAt(int32_t position, std::string& name, std::string& value) const;

 private:
  std::shared_ptr<const sysinfo::SystemSource> m_source;
};

}  // namespace qorv
