// The screen facts come from the user interface, which knows the screen; the
// core has no display connection of its own. The wizard registers a provider
// at start-up. Update may run on any thread, so a provider must answer from
// any thread (for example from values it caches on the interface thread).
#pragma once

#include <memory>
#include <optional>

namespace qorv::sysinfo {

struct ScreenFacts {
  int width = 0;
  int height = 0;
  int depth = 0;  // bits of colour per pixel, as the screen reports them (24 on most)
};

class IScreenProvider {
 public:
  virtual ~IScreenProvider() = default;
  // The primary screen, or nothing when there is none.
  virtual std::optional<ScreenFacts> Screen() const = 0;
  // Whether a desktop theme is in use; nothing when that is unknown.
  virtual std::optional<bool> ThemeActive() const = 0;
};

// Registers the provider for every later Update; null removes it.
void RegisterScreenProvider(std::shared_ptr<const IScreenProvider> provider);
std::shared_ptr<const IScreenProvider> RegisteredScreenProvider();

}  // namespace qorv::sysinfo
