#include "ui/display_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qorv::ui {

const char kNoDisplayText[] =
    "qorv: the wizard needs a desktop session, and no display could be opened (DISPLAY or "
    "WAYLAND_DISPLAY); qorv-pack builds, lists and verifies packages without one\n";

namespace {

struct HeldMessage {
  QtMsgType type;
  std::string category, file, function;
  int line;
  QString text;
};

// Written only on the main thread while QApplication is being made.
std::vector<HeldMessage>* g_held = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // The platform plugin could not be loaded: the one fatal error of a
    // QApplication's construction. Its advice to reinstall is wrong here.
    std::fputs(kNoDisplayText, stderr);
    std::fflush(stderr);
    ::_exit(kExitNoDisplay);
  }
  g_held->push_back({type, context.category ? context.category : "", context.file ? context.file : "",
                     context.function ? context.function : "", context.line, text});
}

}  // namespace

std::unique_ptr<QApplication> StartQtOrExplain(int& argc, char** argv) {
  std::vector<HeldMessage> held;
  g_held = &held;
  const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  g_held = nullptr;
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    qt_message_output(m.type, context, m.text);
  }
  return app;
}

}  // namespace qorv::ui
