#include "objects/sysinfo/display_collector.h"

#include <string>

namespace qorv::sysinfo {

int BitsPerPixel(int depth) {
  // A pixel is stored in the next size a display server keeps pixels in:
  // depth 24 takes 32 bits, depth 15 takes 16.
  for (int size : {1, 4, 8, 16, 32})
    if (depth <= size) return depth <= 0 ? 0 : size;
  return depth;
}

void CollectDisplayInfo(const SystemSource& source, FactSink& sink) {
  const auto provider = source.Screen();
  std::optional<bool> themeActive;
  if (provider) {
    if (const auto screen = provider->Screen()) {
      sink.Set("Screen_Width", std::to_string(screen->width));
      sink.Set("Screen_Height", std::to_string(screen->height));
      sink.Set("Screen_Color", std::to_string(BitsPerPixel(screen->depth)) + " bit");
    }
    themeActive = provider->ThemeActive();
  }
  sink.Set("XPThemeActive", themeActive.value_or(false) ? "1" : "0");
}

}  // namespace qorv::sysinfo
