// How a build ended, shown under the log once it is over: an icon and a
// short word (done, failed, stopped), so a failed build does not look like
// a good one. The log's own lines stay as the worker wrote them.
#pragma once

#include <QLabel>
#include <QWidget>

namespace qorv::ui {

enum class BuildEnd { Done, Failed, Stopped };

// The id the state is found by (tests and screenshots).
inline constexpr int kBuildEndState = 1014;

class CBuildEndState : public QWidget {
  Q_OBJECT
 public:
  explicit CBuildEndState(QWidget* parent);

  // Shows the ending with its text; detail (the failing file and why) becomes
  // the tooltip when not empty.
  void Show(BuildEnd end, const QString& text, const QString& detail = {});
  BuildEnd End() const { return m_end; }
  QString Text() const { return m_text->text(); }
  // The icon of an ending, from the style, at the size shown.
  QPixmap IconOf(BuildEnd end) const;

 private:
  QLabel* m_icon;
  QLabel* m_text;
  BuildEnd m_end = BuildEnd::Done;
};

}  // namespace qorv::ui
