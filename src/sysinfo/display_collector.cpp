/*
 * Writes the screen's width, height and colour depth only when the provider reports a screen, and
 * always writes "XPThemeActive", as "0" when there is no provider or it gives no answer.
 */
#include "sysinfo/display_collector.h"

#include <string>

namespace qorv::sysinfo {

void CollectDisplayInfo(const SystemSource& source, FactSink& sink) {
  const auto provider = source.Screen();
  std::optional<bool> themeActive;
  if (provider) {
    if (const auto screen = provider->Screen()) {
      sink.Set("Screen_Width", std::to_string(screen->width));
      sink.Set("Screen_Height", std::to_string(screen->height));
      sink.Set("Screen_Color", std::to_string(screen->bitsPerPixel) + " bit");
    }
    themeActive = provider->ThemeActive();
  }
  sink.Set("XPThemeActive", themeActive.value_or(false) ? "1" : "0");
}

}  // namespace qorv::sysinfo
