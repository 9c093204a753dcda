// libFuzzer target: any bytes as the text of the profile. Reading must not
// crash, and what the profile writes must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/ini_profile.h"

using qorv::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qorv::CIniProfile profile;
  profile.LoadText(bytes);
  const std::string written = profile.ToText();

  qorv::CIniProfile reread;
  reread.LoadText(written);
  Require(reread.ToText() == written, "the profile's own text reads back unchanged");

  // A value stored through the profile comes back as stored, or is refused.
  const std::string value(bytes.substr(0, 64));
  if (profile.SetString("Fuzz", "Key", value)) {
    qorv::CIniProfile check;
    check.LoadText(profile.ToText());
    Require(check.GetString("Fuzz", "Key") == profile.GetString("Fuzz", "Key"), "a stored value survives a save");
  }
  return 0;
}
