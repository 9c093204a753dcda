// Helpers of the wizard's Qt tests: a private set of program files (profile
// in a temporary folder, the real language file and stub), a copy of a
// fixture project, and a way to act on the modal dialogs that a call opens.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "package/build/build_settings.h"
#include "package/build/build_thread.h"
#include "ui/common/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::test {

// The wizard's paths for one test: the language file and stub of the build,
// the profile (and anything else) in a fresh temporary folder.
class UiTestEnv {
 public:
  UiTestEnv();
  ui::WizardPaths Paths() const;
  QString Temp(const QString& name = {}) const { return m_temp.filePath(name); }
  std::string TempUtf8(const QString& name = {}) const { return Temp(name).toStdString(); }
  QString ProfilePath() const { return Temp(QStringLiteral("QORV.INI")); }
  // Writes the profile text.
  void WriteProfile(const QString& text) const;
  QString ReadProfile() const;
  // Copies examples/hello to Temp(name); returns the folder with a trailing '/'.
  QString CopyExample(const QString& name = QStringLiteral("hello")) const;

 private:
  QTemporaryDir m_temp;
};

// Runs action on the first modal dialog of type T that appears (checked
// every 10 ms) while the caller blocks in a modal call of its own. Stops
// after timeoutMs; Fired() tells whether it ran.
class ModalWatcher {
 public:
  template <class T>
  static std::unique_ptr<ModalWatcher> On(std::function<void(T*)> action, int timeoutMs = 20000) {
    return std::unique_ptr<ModalWatcher>(new ModalWatcher([action](QWidget* modal) {
      if (auto* t = qobject_cast<T*>(modal)) {
        action(t);
        return true;
      }
      return false;
    }, timeoutMs));
  }
  bool Fired() const { return m_fired; }
  ~ModalWatcher();

 private:
  ModalWatcher(std::function<bool(QWidget*)> try_, int timeoutMs);
  QTimer m_timer;
  QElapsedTimer m_clock;
  std::function<bool(QWidget*)> m_try;
  bool m_fired = false;
  int m_timeout;
};

// Waits (processing events) until done() or timeoutMs; returns done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// Runs `qorv-pack args` from the build; returns its exit code, output in out.
int RunQorvPack(const QStringList& args, QString* out = nullptr);

// Text of a control found by id ("text" property).
QString ControlText(const QWidget* dlg, int id);

// A stand-in for the log window's message lookup: each text is the message
// name between before and after, so a test sees which was used. A name the
// shipped language file lacks gets no text, as from the real lookup, and is
// kept for TakeMissingMessageNames.
MessageLookup NameAsText(const char* before = "", const char* after = "");
// The names NameAsText was asked for that the language file lacks, since
// the last call; a test's cleanup() fails on any.
QStringList TakeMissingMessageNames();

// A Library of the one file name in folder, written to out.tvl there.
struct OneFileLibrary : IBuildSettings {
  std::string folder, name;
  OneFileLibrary(std::string folder, std::string name) : folder(std::move(folder)), name(std::move(name)) {}
  std::string Folder() override { return folder; }
  std::string OutputName() override { return "out.tvl"; }
  bool IsLibrary() override { return true; }
  bool IsApplication() override { return false; }
  std::string StartupPage() override { return {}; }
  size_t RowCount() override { return 1; }
  BuildRow Row(size_t) override { return {true, name, false, name, {}}; }
};

}  // namespace qorv::test
