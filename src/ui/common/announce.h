// Ends a screen reader must say at once (a build's Done, Failed or Stopped,
// a verify's answer), wherever its focus is.
#pragma once

#include <QWidget>
#include <functional>

namespace qorv::ui {

// Sends an alert for widget, which a screen reader reads by its name.
void Announce(QWidget* widget);

// Tests: also told of every widget announced (Qt sends accessibility events
// only while a screen reader listens, which no test platform has); empty
// to stop.
void SetAnnounceObserver(std::function<void(QWidget*)> observer);

}  // namespace qorv::ui
