// qorv-pack build: loads a project folder exactly as the wizard does, applies
// the options, runs the checks and then the one build worker, printing the
// log as the log window would show it.
#include <ostream>

#include "app/app_context.h"
#include "cli/command.h"
#include "cli/interrupt_scope.h"
#include "messages/language_choice.h"
#include "package/build_thread.h"
#include "package/project.h"
#include "package/project_build_settings.h"
#include "platform/ini_profile.h"
#include "platform/unicode.h"

namespace qorv::cli {
namespace {

const char kUsage[] =
    "Usage: qorv-pack build PATH [--output FILE] [--library | --application]\n"
    "                       [--startup PAGE] [--stub FILE] [--language NAME] [--save] [--force]\n"
    "                       [--jobs N]\n\n"
    "Packs the project folder PATH (or the folder that holds the file PATH) the way the\n"
    "wizard's Build button does: every item of the folder but hidden ones, less those\n"
    "the folder's project file \"tarvel.dwf\" excludes, with its output, kind and startup\n"
    "page. The options override the project file.\n\n"
    "  --output FILE    the package to write; relative to the project folder\n"
    "  --library        build a Library (.tvl)\n"
    "  --application    build an Application: the runtime stub followed by the package\n"
    "  --startup PAGE   the startup page of an Application (a .tvx in the top folder)\n"
    "  --stub FILE      the runtime stub (default: Tarvel.exe beside qorv-pack)\n"
    "  --language NAME  the language of the log (default: the profile's, else English)\n"
    "  --save           write the project file as Build does\n"
    "  --force          replace FILE even when it exists and is not a package\n"
    "  --jobs N         compress N files at a time (default: one per online processor);\n"
    "                   the package is the same for every N. A single file larger than\n"
    "                   all the others together is still compressed by one worker.\n\n"
    "Ctrl-C, SIGTERM and SIGHUP stop the build like the log window's Cancel button; a\n"
    "reader of the log that goes away does not. The package is written to a temporary\n"
    "file and only replaces FILE when the build succeeds; a symbolic link is followed\n"
    "and its target replaced, a character device is written in place. Two builds of\n"
    "one FILE at a time are refused.\n\n"
    "Exit status: 0 the build ended with its done line; 1 it was stopped or failed (the\n"
    "log says why; any earlier package is unchanged); 2 usage error, a PATH that names\n"
    "nothing or cannot be loaded, an unusable language file, or a failed check before the build.\n";

// The log window of a terminal: texts as they come, line ends as "\n".
class StreamLog : public IBuildLog {
 public:
  explicit StreamLog(std::ostream& out) : m_out(out) {}
  bool Log(const std::string& text) override {
    if (!text.empty()) {
      std::string shown;
      shown.reserve(text.size());
      for (char c : text)
        if (c != '\r') shown += c;
      m_out << shown << std::flush;
    }
    return !InterruptScope::Requested();
  }

 private:
  std::ostream& m_out;
};

struct Options {
  std::string path, output, startup, stub, language;
  unsigned jobs = 0;
  bool hasOutput = false, hasStartup = false, library = false, application = false, save = false, force = false;
};

// Returns an empty string when the arguments are fine, else what is wrong.
std::string Parse(const std::vector<std::string>& args, Options& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) -> bool {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--output") {
      if (!value(o.output)) return "--output needs a file";
      o.hasOutput = true;
    } else if (a == "--startup") {
      if (!value(o.startup)) return "--startup needs a page";
      o.hasStartup = true;
    } else if (a == "--stub") {
      if (!value(o.stub)) return "--stub needs a file";
    } else if (a == "--language") {
      if (!value(o.language)) return "--language needs a name";
    } else if (a == "--jobs") {
      std::string n;
      if (!value(n) || n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(n) == 0) {
        return "--jobs needs a number from 1 to 9999";
      }
      o.jobs = unsigned(std::stoul(n));
    } else if (a == "--library") {
      o.library = true;
    } else if (a == "--application") {
      o.application = true;
    } else if (a == "--save") {
      o.save = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (o.path.empty()) {
      o.path = a;
    } else {
      return "more than one PATH given";
    }
  }
  if (o.path.empty()) return "no PATH given";
  if (o.library && o.application) return "--library and --application exclude each other";
  return {};
}

// The log language: --language, else the profile's, else English, else the
// first in the file.
std::string ChooseLanguage(CLanguageChoice& languages, const CIniProfile& profile, const std::string& requested) {
  if (!requested.empty()) {
    if (languages.SelectLanguageByName(std::string_view(requested))) return {};
    std::string names;
    for (const auto& n : languages.LanguageNames()) names += (names.empty() ? "" : ", ") + Utf16ToUtf8(n);
    return "no language \"" + requested + "\" in the language file (it has: " + names + ")";
  }
  if (languages.SelectLanguageByName(std::string_view(profile.GetString("IDE", "Language")))) return {};
  if (languages.SelectLanguageByName(std::string_view("English"))) return {};
  languages.SelectLanguage(0);
  return {};
}

class BuildCommand : public Command {
 public:
  std::string Name() const override { return "build"; }
  std::string Description() const override { return "pack a project folder into a package"; }

  int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override {
    if (WantsHelp(args)) {
      out << kUsage;
      return kExitOk;
    }
    Options o;
    if (const std::string problem = Parse(args, o); !problem.empty()) {
      err << "qorv-pack build: " << problem << " (see --help)\n";
      return kExitUsage;
    }

    CAppContext context;
    CLanguageChoice& languages = context.Languages();
    if (!context.LoadLanguages()) {
      err << "qorv-pack build: " << context.Paths().languageFile
          << ": The language resource is invalid. Repair or reinstall Tarvel Deployment Wizard.\n";
      return kExitUsage;
    }
    if (const std::string problem = ChooseLanguage(languages, context.Profile(), o.language); !problem.empty()) {
      err << "qorv-pack build: " << problem << "\n";
      return kExitUsage;
    }

    CProject project;
    if (std::string why; !project.OpenCommandLine(o.path, &why)) {
      err << "qorv-pack build: " << o.path << ": " << why << "\n";
      return kExitUsage;
    }
    if (!project.ProjectFileError().empty()) err << "qorv-pack build: warning: " << project.ProjectFileError() << "\n";
    if (o.library) project.SetKind(OutputKind::Library);
    if (o.application) project.SetKind(OutputKind::Application);
    if (o.hasOutput) project.SetOutput(o.output);
    if (o.hasStartup && !project.SelectStartup(o.startup)) {
      std::string pages;
      for (const auto& p : project.List().StartupPages()) pages += (pages.empty() ? "" : ", ") + p;
      err << "qorv-pack build: \"" << o.startup << "\" is not a checked .tvx page in the top of the folder"
          << (pages.empty() ? std::string(" (there is none)") : " (pages: " + pages + ")") << "\n";
      return kExitUsage;
    }

    const BuildCheckResult check = project.CheckBeforeBuild();
    if (!check.Passed()) {
      err << check.message << "\n";
      return kExitUsage;
    }
    if (o.save) {
      std::string problem;
      if (!project.SaveProjectFile(check.lines, &problem)) {
        err << "qorv-pack build: warning: the project file was not saved: " << problem << "\n";
      }
    }

    CProjectBuildSettings settings(project);
    StreamLog log(out);
    CBuildThread worker(MakeMessageLookup(languages.CurrentMessages()),
                        o.stub.empty() ? context.Paths().stubFile : o.stub);
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetJobs(o.jobs);
    worker.SetReplaceAnyFile(o.force);
    {
      InterruptScope interrupts;
      if (!worker.Start(settings, log)) {
        err << "qorv-pack build: the build thread could not be started\n";
        return kExitFailed;
      }
      worker.Join();
    }
    return worker.Succeeded() ? kExitOk : kExitFailed;
  }
};

const CommandRegistration kBuild("build", [] { return std::make_unique<BuildCommand>(); });

}  // namespace
}  // namespace qorv::cli
