// Where the main dialog's controls go: placed from dialog units as its
// template gives them, carried along by the resize table when the window
// changes size, refitted to the texts of a language, and the window kept
// on its screen.
#pragma once

#include <QFrame>
#include <QSize>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/profile/resize_layout.h"
#include "ui/common/control_fit.h"
#include "ui/common/dialog_template.h"

namespace qorv::ui {

class CWizardGeometry {
 public:
  explicit CWizardGeometry(QWidget& dialog) : m_dialog(dialog) {}
  CWizardGeometry(const CWizardGeometry&) = delete;
  CWizardGeometry& operator=(const CWizardGeometry&) = delete;

  // Takes the dialog units of the dialog's font and gives the dialog the
  // template's size. Comes before any Place.
  void Start();
  // Creates a control of type T at a dialog-unit place of the template.
  template <class T>
  T* Place(int id, int x, int y, int cx, int cy) {
    return AddControl<T>(&m_dialog, *m_units, id, x, y, cx, cy);
  }
  // An etched horizontal line, two pixels high.
  QFrame* PlaceLine(int id, int x, int y, int cx);

  // Records every control as placed and converts the resize table for it:
  // once all controls are there.
  void CaptureTemplate();
  // Gives the dialog the profile's size: never below the template's size,
  // never above the screen's free area.
  void RestoreSize(int width, int height);
  // Refits the controls to their current texts (a language was applied).
  void FitTexts();
  // When first shown: the whole window, frame included, on its screen.
  void KeepOnScreen();
  // Carries the controls to the dialog's new size. False while there is
  // nothing to carry (minimized, or before CaptureTemplate).
  bool Resized();

  // The template's size in pixels: the initial and smallest size.
  QSize InitialSize() const { return m_sizeInitial; }
  // The last size that was neither maximized nor full screen: what the
  // profile keeps.
  QSize RecordedSize() const { return m_sizeWindow; }

 private:
  void ConvertLayout(const ControlRects& rects);
  void ApplyLayout(int cx, int cy);
  void ClampToScreen();

  QWidget& m_dialog;
  std::optional<CDialogUnits> m_units;
  QSize m_sizeInitial;
  QSize m_sizeWindow;
  std::vector<LayoutEntry> m_layout;
  ControlRects m_baseRects;  // every control at the initial size, as created
  bool m_bLayoutReady = false;
};

}  // namespace qorv::ui
