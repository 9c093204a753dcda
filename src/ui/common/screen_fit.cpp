/*
 * Keeps a window's frame within its screen's free area: first the client size shrinks by the room
 * the frame takes, then the frame is moved inside. While the window manager has not added a frame
 * yet, a watcher owned by the window fits again at the first move, resize or show that reveals it,
 * then deletes itself.
 */
#include "ui/common/screen_fit.h"

#include <QEvent>
#include <QScreen>
#include <algorithm>

namespace qorv::ui {
namespace {

// Equal sizes mean no frame is known yet.
bool Framed(const QWidget& window) { return window.frameGeometry().size() != window.size(); }

// Waits on the window for its frame, fits once it is there, and goes.
class CFrameWatch : public QObject {
 public:
  explicit CFrameWatch(QWidget& window) : QObject(&window), m_window(window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == &m_window && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
        Framed(m_window)) {
      m_window.removeEventFilter(this);
      FitFrameToScreen(m_window);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& m_window;
};

}  // namespace

void FitFrameToScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen || window.isMaximized() || window.isFullScreen()) return;
  const QRect avail = screen->availableGeometry();
  const QSize frameExtra = window.frameGeometry().size() - window.size();
  const QSize fit = window.size().boundedTo(avail.size() - frameExtra);
  if (fit != window.size()) {
    window.setMinimumSize(window.minimumSize().boundedTo(fit));
    window.resize(fit);
  }
  const QRect frame = window.frameGeometry();
  // The upper bound is never below avail.left(), so a frame wider than the area sits at its left
  // edge; e.g. with an area from 0 to 1919, a frame 800 wide at x 1500 moves to 1120.
  const int x = std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width()));
  const int y = std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) window.move(x, y);
}

void FitFrameToScreenOnceFramed(QWidget& window) {
  FitFrameToScreen(window);
  if (!Framed(window)) new CFrameWatch(window);
}

}  // namespace qorv::ui
