// Keeps a top-level window whole on its screen: its frame, title bar
// included, within the screen's free area. A size saved at another scale
// factor (or on a larger screen) must still show the window's buttons.
#pragma once

#include <QWidget>

namespace qorv::ui {

// Shrinks the window so that its frame fits the screen's free area, and
// moves it onto that area. The minimum size gives way where it must.
void FitFrameToScreen(QWidget& window);

// Fits now and once more when the window manager's frame first shows in the
// frame geometry: on X11 it comes after the window is shown, and a fit
// before it would leave the title bar's height off the screen.
void FitFrameToScreenOnceFramed(QWidget& window);

}  // namespace qorv::ui
