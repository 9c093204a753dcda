// Maps a POSIX locale name ("de_DE.UTF-8") to a Windows language id and an
// English language name, for "System_LanguageID" and "System_Language".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorv::sysinfo {

struct LanguageInfo {
  uint16_t id;       // Windows language id, e.g. 1033 for English (United States)
  const char* name;  // "English (United States)"
};

// Codeset and modifier are ignored. A locale of only a language ("de") gives
// the language's main country. Nothing for "C", "POSIX" and locales outside
// the table.
std::optional<LanguageInfo> LanguageForLocale(std::string_view locale);

// The locale that messages are shown in: LC_ALL, else LC_MESSAGES, else LANG.
template <typename GetEnv>
std::string MessagesLocale(const GetEnv& getEnv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = getEnv(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace qorv::sysinfo
