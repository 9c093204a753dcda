#include "package/names/name_characters.h"

namespace qorv {

bool HoldsControlCharacter(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80 && IsControlCharacter(b)) return true;
    // A C1 control is U+0080-U+009F, two bytes: C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace qorv
