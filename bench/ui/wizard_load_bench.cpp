// Loading a project folder of 100,000 files into the wizard's file list: the
// whole wizard path (scan, icon and type cache, item model and view, through
// CWizardDlg::LoadSourceFolder). bench/source_list_bench.cpp measures the
// core scan alone, next to find.
// The folder is made once under $TMPDIR (or /tmp) and kept for later runs;
// QORV_BENCH_FOLDER names another one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>


#include <QApplication>
#include <QTreeView>

#include "ui/common/dialog_template.h"
#include "ui/wizard/wizard_dlg.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;  // 100,000 files in all
const char* const kExtensions[] = {".tvx", ".txt", ".gif", ".png", ".dat", ".js", ".css", ".bak"};

std::string BenchFolder() {
  if (const char* given = std::getenv("QORV_BENCH_FOLDER")) return std::string(given) + "/";
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/qorv-bench-100k/";
}

// Makes the folder unless a complete one is there (its marker file).
bool MakeFolder(const std::string& root) {
  const std::string marker = root + ".complete";
  if (access(marker.c_str(), F_OK) == 0) return true;
  mkdir(root.c_str(), 0755);
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = root + "dir" + std::to_string(d) + "/";
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const std::string file = dir + "file" + std::to_string(f) + kExtensions[f % 8];
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      if (f % 10 == 0 && write(fd, "x", 1) != 1) {
        close(fd);
        return false;
      }
      close(fd);
    }
  }
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void BM_WizardLoadFolder(benchmark::State& state) {
  const std::string root = BenchFolder();
  if (!MakeFolder(root)) {
    state.SkipWithError("cannot create the benchmark folder");
    return;
  }
  // A profile that names a language, so no language dialog asks.
  const std::string profile = root + "../qorv-bench-QORV.INI";
  if (FILE* f = std::fopen(profile.c_str(), "w")) {
    std::fputs("[IDE]\nLanguage=English\n", f);
    std::fclose(f);
  }
  qorv::ui::WizardPaths paths = qorv::ui::WizardPaths::Default();
  paths.profileFile = profile;
  qorv::ui::CWizardApp app(paths);
  if (!app.LoadLanguages()) {
    state.SkipWithError("no language file beside the benchmark");
    return;
  }
  qorv::ui::CWizardDlg dlg(app);
  dlg.show();
  auto* view = qorv::ui::FindControlAs<QTreeView>(&dlg, 1001);
  for (auto _ : state) {
    qorv::CCanonicalPath path;
    path.Combine(std::string_view(root));
    dlg.LoadSourceFolder(path);
    // Let the view lay out and paint the first screen of rows.
    view->repaint();
    QCoreApplication::processEvents();
    state.counters["rows"] = double(dlg.Model().rowCount());
  }
}
BENCHMARK(BM_WizardLoadFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
