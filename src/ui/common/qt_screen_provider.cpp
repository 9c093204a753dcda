/*
 * Takes the primary screen's size and colour depth and the style's themed state once, on the
 * calling thread, and registers them in a provider that cannot change, so later reads on any
 * thread make no Qt calls.
 */
#include "ui/common/qt_screen_provider.h"

#include <QApplication>
#include <QScreen>

#include "objects/sysinfo/screen_provider.h"
#include "ui/common/build_btn.h"

namespace qorv::ui {
namespace {

class CQtScreenProvider : public sysinfo::IScreenProvider {
 public:
  CQtScreenProvider(std::optional<sysinfo::ScreenFacts> screen, std::optional<bool> themed)
      : m_screen(screen), m_themed(themed) {}
  std::optional<sysinfo::ScreenFacts> Screen() const override { return m_screen; }
  std::optional<bool> ThemeActive() const override { return m_themed; }

 private:
  const std::optional<sysinfo::ScreenFacts> m_screen;
  const std::optional<bool> m_themed;
};

}  // namespace

void RegisterQtScreenProvider() {
  std::optional<sysinfo::ScreenFacts> facts;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The logical size times the device pixel ratio gives physical pixels; e.g. 1280x720 at ratio
    // 2 gives 2560x1440.
    const QSize size = screen->size() * screen->devicePixelRatio();
    facts = sysinfo::ScreenFacts{size.width(), size.height(), screen->depth()};
  }
  std::optional<bool> themed;
  if (qApp) themed = CBuildBtn::IsAppThemed(QApplication::style());
  sysinfo::RegisterScreenProvider(std::make_shared<CQtScreenProvider>(facts, themed));
}

}  // namespace qorv::ui
