// Dialog templates on Qt: controls are placed from dialog units through the
// dialog font, and every control keeps its numeric id. A control's id is its
// objectName (the decimal id, "1001") and also the property "controlId", so
// tests and the build settings find controls by id.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

namespace qorv::ui {

inline constexpr const char* kControlIdProperty = "controlId";

// Base units of a font: the average width of the letters A-Z and a-z and the
// line height, as dialog templates measure them.
class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);
  int X(int dlu) const;  // dlu * avgCharWidth / 4, rounded
  int Y(int dlu) const;  // dlu * lineHeight / 8, rounded
  QRect Rect(int x, int y, int cx, int cy) const;
  QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }
  int AverageCharWidth() const { return m_avgWidth; }
  int LineHeight() const { return m_lineHeight; }

 private:
  int m_avgWidth;
  int m_lineHeight;
};

// Gives a control its id.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);

// The direct child of dialog with that id, or null.
QWidget* FindControl(const QWidget* dialog, int id);
template <class T>
T* FindControlAs(const QWidget* dialog, int id) {
  return qobject_cast<T*>(FindControl(dialog, id));
}

// Creates a control of type T as a child of dialog at a dialog-unit place.
template <class T>
T* AddControl(QWidget* dialog, const CDialogUnits& du, int id, int x, int y, int cx, int cy) {
  auto* control = new T(dialog);
  SetControlId(control, id);
  control->setGeometry(du.Rect(x, y, cx, cy));
  return control;
}

}  // namespace qorv::ui
