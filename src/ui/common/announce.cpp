/*
 * Raises an accessibility alert for a widget and then tells the single process-wide test observer,
 * if one is set; setting an observer replaces the previous one.
 */
#include "ui/common/announce.h"

#include <QAccessible>

namespace qorv::ui {
namespace {

std::function<void(QWidget*)>& Observer() {
  static std::function<void(QWidget*)> observer;
  return observer;
}

}  // namespace

void Announce(QWidget* widget) {
  QAccessibleEvent alert(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  if (Observer()) Observer()(widget);
}

void SetAnnounceObserver(std::function<void(QWidget*)> observer) { Observer() = std::move(observer); }

}  // namespace qorv::ui
