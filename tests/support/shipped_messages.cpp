#include "support/shipped_messages.h"

#include <fstream>
#include <set>
#include <string>

namespace qorv::test {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lowered;
}

// Only the names are wanted: a "[Language:CodePage]" line starts a language,
// and each line after the first with an equals sign names one message.
std::set<std::string> ReadShippedNames() {
  std::set<std::string> names;
  std::ifstream in(QORV_SOURCE_DIR "/resources/qorv.lng");
  bool inLanguage = false;
  for (std::string line; std::getline(in, line);) {
    const std::string trimmed = Trimmed(line);
    if (trimmed.size() > 1 && trimmed.front() == '[' && trimmed.back() == ']') {
      inLanguage = true;
    } else if (const size_t eq = trimmed.find('='); inLanguage && eq != std::string::npos) {
      names.insert(Lowered(Trimmed(trimmed.substr(0, eq))));
    }
  }
  return names;
}

}  // namespace

bool IsShippedMessageName(std::string_view name) {
  static const std::set<std::string> names = ReadShippedNames();
  return names.count(Lowered(name)) != 0;
}

}  // namespace qorv::test
