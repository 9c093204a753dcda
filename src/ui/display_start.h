// Starting Qt where there may be no display: a terminal, ssh, a container.
// Qt's own answer is an abort that advises reinstalling; the wizard says
// instead what it needs and what works without it.
#pragma once

#include <QApplication>
#include <memory>

namespace qorv::ui {

// The line printed when no display can be opened.
extern const char kNoDisplayText[];
// The exit status then: the wizard cannot run as asked, as with a usage error.
constexpr int kExitNoDisplay = 2;

// Makes the QApplication, holding back what Qt reports while it looks for a
// display. When none can be opened, prints kNoDisplayText on stderr and ends
// the process with kExitNoDisplay; otherwise passes on what was held back.
std::unique_ptr<QApplication> StartQtOrExplain(int& argc, char** argv);

}  // namespace qorv::ui
