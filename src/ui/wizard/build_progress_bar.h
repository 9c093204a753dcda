// Two thin bars under the build log, left of its button: the bytes copied of
// the current file and of the whole build. They read the worker's progress
// a few times a second, so a large file shows movement while the log text
// (one line per file) stays as it is.
#pragma once

#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "package/build/build_progress.h"

namespace qorv::ui {

class CWizardApp;

class CBuildProgressBar : public QWidget {
  Q_OBJECT
 public:
  // Becomes a child of log and follows its log control and button; the bars
  // are named in app's language. progress must outlive this widget.
  CBuildProgressBar(QWidget* log, const CBuildProgress& progress, const CWizardApp& app);

  // Reads the progress now (the timer does this every 100 ms).
  void Refresh();
  QProgressBar* FileBar() const { return m_file; }
  QProgressBar* BuildBar() const { return m_build; }

  static constexpr int kRange = 1000;
  // done of total in kRange steps; 0 when total is unknown.
  static int Steps(uint64_t done, uint64_t total);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();

  const CBuildProgress& m_progress;
  QProgressBar* m_file;
  QProgressBar* m_build;
  QWidget* m_button;
  QWidget* m_edit;
  QTimer m_timer;
};

}  // namespace qorv::ui
