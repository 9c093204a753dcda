// libFuzzer target: any bytes as a language file. Loading must not crash,
// and once the manager has written a file, loading and saving it again must
// give the same bytes. (Blanks at either end of a text do not survive the
// file format, so the property starts from the second save.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "objects/languages/language_file.h"
#include "objects/languages/message_manager.h"

using qorv::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto manager = qorv::CMessageManager::Create();
  // Any bytes: a refusal is as good an answer as a load. What the later
  // loads hold is what the property below compares.
  (void)manager->LoadBytes(bytes);
  const auto normalised = qorv::CMessageManager::Create();
  (void)normalised->LoadBytes(manager->SaveBytes());
  const std::string saved = normalised->SaveBytes();

  const auto reloaded = qorv::CMessageManager::Create();
  (void)reloaded->LoadBytes(saved);
  Require(reloaded->SaveBytes() == saved, "a saved language file loads back to the same bytes");

  // Escaping is undone exactly by unescaping.
  const qorv::LanguageLine line = qorv::ParseLanguageLine(bytes.substr(0, bytes.find_first_of("\r\n")));
  Require(qorv::UnescapeMessageText(qorv::EscapeMessageText(line.text)) == line.text, "unescape(escape(t)) == t");
  return 0;
}
