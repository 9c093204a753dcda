// qorv-pack build: loads a project folder exactly as the wizard does, applies
// the options, runs the checks and then the one build worker, printing the
// log as the log window would show it.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>

#include "app/app_context.h"
#include "app/check_texts.h"
#include "cli/build_report.h"
#include "cli/build_selection.h"
#include "cli/command.h"
#include "cli/option_parser.h"
#include "cli/progress_line.h"
#include "cli/signing_key.h"
#include "cli/interrupt_scope.h"
#include "cli/watch_loop.h"
#include "objects/languages/language_choice.h"
#include "package/build/build_thread.h"
#include "package/build/output_place.h"
#include "package/project/project.h"
#include "package/project/project_build_settings.h"
#include "package/project/project_file.h"
#include "package/build/block_cache.h"
#include "package/build/remote_cache.h"
#include "package/build/reproducible_build.h"
#include "package/signing/signing_files.h"
#include "platform/ini_profile.h"
#include "platform/unicode.h"

namespace qorv::cli {
namespace {

const char kUsageHead[] =
    "Usage: qorv-pack build PATH [--output FILE] [--library | --application]\n"
    "                       [--startup PAGE] [--stub FILE] [--language NAME] [--save] [--force]\n"
    "                       [--exclude PATTERN]... [--include PATTERN]... [--dry-run] [--watch]\n"
    "                       [--quiet | --json] [--reproducible] [--jobs N] [--no-cache]\n"
    "                       [--cache-url URL] [--cache-read-only]\n"
    "                       [--sign [--key FILE]]\n\n"
    "Packs the project folder PATH (or the folder that holds the file PATH) the way the\n"
    "wizard's Build button does: every item of the folder but hidden ones, less those\n"
    "the folder's project file \"tarvel.dwf\" excludes, with its output, kind and startup\n"
    "page. The options override the project file.\n\n";

const char kUsageTail[] =
    "\nEvery problem the checks before the build find is printed, each item by its Name\n"
    "as an EXCLUDE line writes it. An output that the project file names (not --output)\n"
    "and that lies outside the project folder, links followed, is named in a warning.\n\n"
    "The log is the wizard's; its line \"PROG_Info: ...\" gives the package identifier.\n"
    "On a terminal, without --quiet and --json, a progress line shows the bytes done,\n"
    "the total, a percentage and the current file; it is removed at the end.\n\n"
    "Ctrl-C, SIGTERM and SIGHUP stop the build like the log window's Cancel button; a\n"
    "reader of the log that goes away does not. The package is written to a temporary\n"
    "file and only replaces FILE when the build succeeds; a symbolic link is followed\n"
    "and its target replaced, a character device is written in place. Two builds of\n"
    "one FILE at a time are refused (a lock on a hidden .NAME.lock beside it); the\n"
    "files a killed build left there are removed by the next build.\n\n"
    "A successful build removes a FILE.minisig left from the package it replaced, which\n"
    "would no longer match, unless --sign writes a new one; a failed or stopped build\n"
    "leaves the old package and its signature as they were.\n\n"
    "Exit status: 0 the build ended with its done line; 1 it failed or was stopped other\n"
    "than by a signal (the log says why; any earlier package is unchanged); 130 it was\n"
    "stopped by SIGINT (Ctrl-C), 143 by SIGTERM; 2 usage error, a PATH that names nothing\n"
    "or cannot be loaded, an unusable language file, or a failed check before the build.\n"
    "A failed build repeats its File: and Error: lines on stderr, after \"qorv-pack build:\".\n"
    "With --watch: 0 once a stop signal ends it, whatever the builds did; 1 when the\n"
    "folder cannot be watched or is removed.\n";

// The log window of a terminal: texts as they come, line ends as "\n".
class StreamLog : public IBuildLog {
 public:
  // A null out shows nothing (--quiet, --json, a rebuild of --watch) but
  // still passes on stops.
  explicit StreamLog(std::ostream* out) : m_out(out) {}
  // While a progress line is shown, text goes above it; with a null out it
  // only names the current file on the line.
  void SetProgressLine(CProgressLine* line) { m_line = line; }
  bool Log(const std::string& text) override {
    if (!text.empty() && (m_out || m_line)) {
      std::string shown;
      shown.reserve(text.size());
      for (char c : text)
        if (c != '\r') shown += c;
      if (!m_out) {
        m_line->Note(shown);
      } else if (m_line) {
        m_line->Print(shown);
      } else {
        *m_out << shown << std::flush;
      }
    }
    return !InterruptScope::Requested();
  }

 private:
  std::ostream* m_out;
  CProgressLine* m_line = nullptr;
};

// The progress line is for a person at a terminal: only the real stdout,
// only a terminal, and not with --quiet or --json.
bool WantsProgressLine(bool shown, const std::ostream& out) {
  return shown && &out == &std::cout && ::isatty(STDOUT_FILENO);
}

size_t TerminalColumns() {
  struct winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

struct BuildRequest {
  std::string path, output, startup, stub, language;
  unsigned jobs = 0;
  bool hasOutput = false, hasStartup = false, library = false, application = false, save = false, force = false;
  bool dryRun = false, quiet = false, json = false, reproducible = false, sign = false, watch = false,
       noCache = false, cacheReadOnly = false;
  std::string key, cacheUrl;
  std::vector<NamePattern> patterns;  // --exclude and --include, in order
};

const std::vector<OptionSpec> kBuildOptions = {
    {"--output", "FILE", "the package to write; relative to the project folder"},
    {"--library", {}, "build a Library (.tvl)"},
    {"--application", {},
     "build an Application: the runtime stub followed by the package.\n"
     "The default, unless the project file says \"TYPE Library\""},
    {"--startup", "PAGE",
     "the startup page of an Application, a .tvx in the top folder\n"
     "(default: the project file's, else main.tvx, else the first)"},
    {"--stub", "FILE",
     "the runtime stub (default: Tarvel.exe beside qorv-pack, else in\n"
     "../share/qorv/ beside its folder: /usr/share/qorv/Tarvel.exe when\n"
     "installed): a regular file below 4 GiB; a FIFO or a device is\n"
     "refused at once"},
    {"--language", "NAME", "the language of the log (default: the profile's, else English)"},
    {"--save", {}, "write the project file as Build does"},
    {"--force", {},
     "replace FILE even when it exists and is not a package (an\n"
     "empty FILE is replaced without it); with --sign, also\n"
     "FILE.minisig when it is not a signature"},
    {"--jobs", "N",
     "compress N files at a time (default: one per online processor;\n"
     "at most 8 per processor); a file of 4 MiB or more is shared\n"
     "out in 1 MiB pieces. The package is the same for every N."},
    {"--no-cache", {},
     "deflate every file, neither using nor filling the build cache\n"
     "(see qorv-pack cache --help)"},
    {"--cache-url", "URL",
     "a build cache shared over HTTP behind the local one (default:\n"
     "$QORV_CACHE_URL, else CacheUrl= under [IDE] in the profile):\n"
     "what the local cache misses is fetched from URL/cas/KEY, checked\n"
     "as every entry is, and kept; what the build deflates is sent\n"
     "there. A server that fails or stalls (2 s to connect, 5 s\n"
     "without a byte) is given up with one warning and the build goes\n"
     "on. No password here: it would show in the process list; put it\n"
     "in $QORV_CACHE_URL or ~/.netrc"},
    {"--cache-read-only", {},
     "fetch from the shared cache but send nothing (as\n"
     "QORV_CACHE_READONLY=1 does)"},
    {"--exclude", "PATTERN",
     "leave out the items whose name (the last part of the Name)\n"
     "matches PATTERN ('?' one character, '*' one or more, but\n"
     "what is left of PATTERN once the name is used up matches\n"
     "when it is only '*' and '?': 'a*' and 'a?' match 'a',\n"
     "'*.txt' does not match '.txt'; case ignored for A-Z); a\n"
     "matching folder leaves out everything below it.\n"
     "Repeatable; applied after the project file's EXCLUDE\n"
     "lines, in the order given"},
    {"--include", "PATTERN",
     "take the matching items (and what is below a matching\n"
     "folder) again, with the folders above them"},
    {"--dry-run", {},
     "run the checks, print the Names that would be packed, one a\n"
     "line, and write nothing (so no output is needed)"},
    {"--quiet", {}, "print nothing but errors and warnings (on stderr)"},
    {"--json", {},
     "print one JSON object at the end instead of the log:\n"
     "{output, identifier, kind, files, folders, bytes_in, bytes_out,\n"
     "status, error, cache}; status is done, cancelled or failed, and\n"
     "identifier, bytes_out and error are null when there is none;\n"
     "cache is {local_hits, remote_hits, misses, bytes_fetched,\n"
     "bytes_sent, rejected}, or null with --no-cache"},
    {"--sign", {},
     "sign the package when the build succeeds: FILE.minisig beside\n"
     "it, as qorv-pack sign writes it. The key (and its password) is\n"
     "read before the build starts"},
    {"--key", "FILE", "the secret key for --sign (default: qorv.key in ~/.config/qorv)"},
    {"--reproducible", {},
     "byte-identical packages from identical inputs: the salt and the\n"
     "Library lead-in come from a generator seeded with every Name,\n"
     "size, time and content digest, the kind and the stub, and file\n"
     "times are clamped to SOURCE_DATE_EPOCH when it is set. This gives\n"
     "up the random key: the same inputs always give the same key, so\n"
     "anyone who has the inputs can tell which package holds them."},
    {"--watch", {},
     "after the build, watch the folder and build again once changes\n"
     "settle (300 ms without one, or 5 s after the first when they\n"
     "keep coming), never two builds at once; one line\n"
     "per build: the time, how many files changed, how long it took,\n"
     "the identifier. A failed build prints its error and watching\n"
     "goes on; Ctrl-C ends it with status 0. Hidden items, the package,\n"
     "its signature and the project file as --save wrote it start no\n"
     "build. Not with --json or --dry-run"},
};

// Returns an empty string when the arguments are fine, else what is wrong.
std::string Parse(const ParsedArgs& parsed, BuildRequest& o) {
  if (parsed.positionals.empty()) return "no PATH given";
  if (parsed.positionals.size() > 1) return "more than one PATH given";
  o.path = parsed.positionals[0];
  o.hasOutput = parsed.Has("--output");
  o.output = parsed.Value("--output");
  o.hasStartup = parsed.Has("--startup");
  o.startup = parsed.Value("--startup");
  o.stub = parsed.Value("--stub");
  o.language = parsed.Value("--language");
  o.library = parsed.Has("--library");
  o.application = parsed.Has("--application");
  o.save = parsed.Has("--save");
  o.force = parsed.Has("--force");
  o.dryRun = parsed.Has("--dry-run");
  o.quiet = parsed.Has("--quiet");
  o.json = parsed.Has("--json");
  o.reproducible = parsed.Has("--reproducible");
  o.sign = parsed.Has("--sign");
  o.noCache = parsed.Has("--no-cache");
  o.cacheUrl = parsed.Value("--cache-url");
  o.cacheReadOnly = parsed.Has("--cache-read-only");
  o.key = parsed.Value("--key");
  o.watch = parsed.Has("--watch");
  for (const ParsedOption& option : parsed.options) {
    if (option.name == "--exclude" || option.name == "--include") {
      o.patterns.push_back({option.value, option.name == "--include"});
    }
  }
  if (std::string jobs = ParseJobs(parsed, o.jobs); !jobs.empty()) return jobs;
  if (o.library && o.application) return "--library and --application exclude each other";
  if (o.quiet && o.json) return "--quiet and --json exclude each other";
  if (parsed.Has("--key") && !o.sign) return "--key needs --sign";
  if (o.noCache && (parsed.Has("--cache-url") || o.cacheReadOnly))
    return "--no-cache excludes --cache-url and --cache-read-only";
  if (parsed.Has("--cache-url") && o.cacheUrl.empty()) return "--cache-url is empty";
  if (UrlHasPassword(o.cacheUrl))
    return "--cache-url holds a password, which others can read in the process list; give it in "
           "QORV_CACHE_URL or ~/.netrc";
  // One JSON object per run has no room for a run that goes on.
  if (o.watch && o.json) return "--watch and --json exclude each other";
  if (o.watch && o.dryRun) return "--watch and --dry-run exclude each other";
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
  (void)languages.SelectLanguage(0);  // fails only for a file without languages: the log stays in English
  return {};
}

// The file and error lines of a failed build, repeated on stderr where a
// pipeline looks for them.
void ReportFailure(const CBuildThread& worker, const MessageLookup& msg, std::ostream& err) {
  if (worker.ErrorText().empty()) return;
  err << "qorv-pack build: " << msg("file") << ": " << worker.ErrorPath() << "\n"
      << "qorv-pack build: " << msg("error") << ": " << worker.ErrorText() << "\n";
}

// Seeds the salt and lead-in from the inputs and clamps file times to
// SOURCE_DATE_EPOCH. False, with the reason on err, when an input cannot be read.
bool MakeReproducible(CBuildThread& worker, IBuildSettings& settings, const std::string& stub, std::ostream& err) {
  const Result<std::optional<int64_t>> epoch = SourceDateEpoch();
  if (!epoch) {
    err << "qorv-pack build: " << epoch.error().message << "\n";
    return false;
  }
  const Result<BuildSeed> seed = ComputeBuildSeed(settings, stub, *epoch);
  if (!seed) {
    err << "qorv-pack build: " << seed.error().path << ": " << seed.error().message << "\n";
    return false;
  }
  worker.SetRandomSource(SeededRandom(*seed));
  worker.SetTimeLimit(*epoch);
  return true;
}

// After a successful build: the package's new signature, or none. A
// signature left from the package this build replaced would not match it, so
// it goes. False, with the reason on err, when signing failed.
bool SignOrClearSignature(const CBuildThread& worker, const std::optional<minisign::SecretKey>& key, bool force,
                          bool show,
                          std::ostream& out, std::ostream& err) {
  const std::string package = worker.OutputPath();
  const std::string signaturePath = minisign::SignaturePathFor(package);
  if (key) {
    const Result<minisign::SignatureFile> signature = minisign::SignPackage(package, worker.Identifier(), *key, {}, force);
    if (signature) {
      if (show) out << "Signed: " << minisign::SignedText(package, key->id) << "\n";
      return true;
    }
    err << "qorv-pack build: the package was built but not signed: " << signature.error().Describe() << "\n";
  }
  if (minisign::RemoveSignature(package) && show && !key)
    out << "Removed " << signaturePath << ": it signed the package this build replaced.\n";
  return !key;
}

BuildReport MakeReport(const CProject& project, const CBuildThread& worker) {
  BuildReport report;
  report.output = worker.OutputPath().empty() ? project.Output() : worker.OutputPath();
  report.library = project.IsLibrary();
  CountSelection(project, report);
  if (worker.Succeeded()) {
    report.status = "done";
    report.identifier = worker.Identifier();
    struct stat st{};
    report.hasBytesOut = ::stat(report.output.c_str(), &st) == 0;
    report.bytesOut = report.hasBytesOut ? uint64_t(st.st_size) : 0;
  } else {
    report.status = worker.ErrorText().empty() ? "cancelled" : "failed";
    if (!worker.ErrorText().empty()) report.error = worker.ErrorPath() + ": " + worker.ErrorText();
  }
  return report;
}

// One qorv-pack build: the settings that hold for the whole command, and
// each pass from loading the folder to the finished package. Without
// --watch there is one pass; with it, one per settled set of changes.
class BuildSession {
 public:
  BuildSession(const BuildRequest& o, std::ostream& out, std::ostream& err) : m_o(o), m_out(out), m_err(err) {}

  // The language file and the log's language; a usage status when they fail.
  std::optional<int> LoadLanguages() {
    if (!m_context.LoadLanguages()) {
      m_err << "qorv-pack build: " << m_context.Paths().languageFile
            << ": The language resource is invalid. Repair or reinstall Tarvel Deployment Wizard.\n";
      return kExitUsage;
    }
    if (const std::string problem = ChooseLanguage(m_context.Languages(), m_context.Profile(), m_o.language);
        !problem.empty()) {
      m_err << "qorv-pack build: " << problem << "\n";
      return kExitUsage;
    }
    return std::nullopt;
  }

  // Opens the folder PATH names; false, with the reason on err, when there is none.
  bool Open(CProject& project) {
    if (const Status opened = project.OpenCommandLine(m_o.path); !opened) {
      m_err << "qorv-pack build: " << m_o.path << ": " << opened.message << "\n";
      return false;
    }
    if (const Status& read = project.ProjectFileStatus(); !read)
      m_err << "qorv-pack build: warning: " << read.message << "\n";
    return true;
  }

  // Reads the secret key for --sign once, before the first build; false,
  // with the reason on err, when it cannot be read.
  bool LoadKey() {
    if (!m_o.sign || m_key) return true;
    Result<minisign::SecretKey> loaded = LoadSecretKey(SecretKeyPath(m_o.key));
    if (!loaded) {
      m_err << "qorv-pack build: " << loaded.error().Describe() << "\n";
      return false;
    }
    m_key.emplace(std::move(loaded).value());
    return true;
  }

  // The options, the checks and the build of an opened project. Returns the
  // exit status a build without --watch ends with; pass tells what it left.
  int Build(CProject& project, bool showLog, BuildPass& pass) {
    pass.folder = project.Folder();
    pass.projectFile = project.ProjectFilePath();
    if (const int status = Prepare(project); status != kExitOk) return status;
    pass.output = project.Output();
    // --dry-run writes nothing, so it needs no output.
    if (m_o.dryRun) {
      if (PrintBuildProblems(project, m_err, false)) return kExitUsage;
      WarnAboutOutputPlace(project);
      PrintSelectedNames(project, m_out);
      return kExitOk;
    }
    const BuildCheckResult check = project.CheckBeforeBuild();
    if (!check.Passed()) {
      if (!PrintBuildProblems(project, m_err)) m_err << BuildCheckText(project, check) << "\n";
      return kExitUsage;
    }
    WarnAboutOutputPlace(project);
    if (m_o.save) {
      if (const Status saved = project.SaveProjectFile(check.lines); !saved) {
        m_err << "qorv-pack build: warning: the project file was not saved: " << saved.message << "\n";
      } else if (struct stat st{}; ::stat(pass.projectFile.c_str(), &st) == 0) {
        pass.savedProject = st;
      }
    }
    if (!LoadKey()) return kExitFailed;
    return RunWorker(project, showLog, pass);
  }

 private:
  // --cache-url, else QORV_CACHE_URL, else the profile's CacheUrl; read-only
  // with --cache-read-only or QORV_CACHE_READONLY=1.
  RemoteCacheSettings SharedCacheSettings() {
    RemoteCacheSettings shared = RemoteCacheSettingsFromEnvironment(m_context.Profile().GetString("IDE", "CacheUrl"));
    if (!m_o.cacheUrl.empty()) shared.url = m_o.cacheUrl;
    while (!shared.url.empty() && shared.url.back() == '/') shared.url.pop_back();
    shared.readOnly = shared.readOnly || m_o.cacheReadOnly;
    return shared;
  }

  // The options that override the project file. A usage status when the
  // startup page asked for is not there.
  int Prepare(CProject& project) {
    if (m_o.library) project.SetKind(OutputKind::Library);
    if (m_o.application) project.SetKind(OutputKind::Application);
    if (m_o.hasOutput) project.SetOutput(m_o.output);
    ApplyNamePatterns(project, m_o.patterns);
    if (m_o.hasStartup && !project.SelectStartup(m_o.startup)) {
      std::string pages;
      for (const auto& p : project.List().StartupPages()) pages += (pages.empty() ? "" : ", ") + p;
      m_err << "qorv-pack build: \"" << m_o.startup << "\" is not a checked .tvx page in the top of the folder"
            << (pages.empty() ? std::string(" (there is none)") : " (pages: " + pages + ")") << "\n";
      return kExitUsage;
    }
    return kExitOk;
  }

  // An OUTPUT line of someone else's project file may name any file;
  // what --output names, the caller chose.
  void WarnAboutOutputPlace(const CProject& project) {
    if (m_o.hasOutput || TrimWhiteSpace(project.Output()).empty()) return;
    if (const OutputPlace place = LocateOutput(project.Folder(), project.Output()); place.outsideFolder) {
      m_err << "qorv-pack build: warning: the project file's OUTPUT lies outside the project folder: "
            << place.resolved << "\n";
    }
  }

  int RunWorker(CProject& project, bool showLog, BuildPass& pass) {
    const bool logShown = showLog && !m_o.quiet && !m_o.json;
    CLanguageChoice& languages = m_context.Languages();
    const std::string stub = m_o.stub.empty() ? m_context.Paths().stubFile : m_o.stub;
    CProjectBuildSettings settings(project, RowProblemsText);
    StreamLog log(logShown ? &m_out : nullptr);
    CBuildThread worker(MakeMessageLookup(languages.CurrentMessages()), stub);
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetJobs(m_o.jobs);
    std::optional<CBlockCache> cache;
    std::optional<CRemoteCache> remote;
    if (!m_o.noCache) {
      worker.SetBlockCache(&cache.emplace(CacheSettingsFromEnvironment()));
      if (const RemoteCacheSettings shared = SharedCacheSettings(); !shared.url.empty())
        cache->SetRemote(&remote.emplace(shared));
    }
    if (m_o.reproducible && !MakeReproducible(worker, settings, stub, m_err)) return kExitFailed;
    worker.SetReplaceAnyFile(m_o.force);
    {
      // A rebuild of --watch shows no log, but a long one still shows how
      // far it has come.
      CBuildProgress progress;
      std::unique_ptr<CProgressLine> line;
      if (WantsProgressLine(!m_o.quiet && !m_o.json, m_out)) {
        BuildReport selection;
        CountSelection(project, selection);
        progress.SetTotal(selection.bytesIn);
        worker.SetProgress(&progress);
        line = std::make_unique<CProgressLine>(progress, m_out, TerminalColumns());
        log.SetProgressLine(line.get());
      }
      InterruptScope interrupts;
      if (!worker.Start(settings, log)) {
        m_err << "qorv-pack build: the build thread could not be started\n";
        return kExitFailed;
      }
      worker.Join();
    }
    // The log's line that the cache was not used goes to stderr where the
    // log is not shown: every build is slower until that is put right.
    if (!logShown && cache && cache->Problem()) {
      m_err << "qorv-pack build: warning: the build cache was not used: " << cache->Problem()->Describe() << "\n";
    }
    if (!logShown && remote && remote->Warning()) {
      m_err << "qorv-pack build: warning: the shared build cache was given up: " << *remote->Warning() << "\n";
    }
    if (!logShown && cache && cache->RemoteRefusal()) {
      m_err << "qorv-pack build: warning: an entry of the shared build cache did not hold its file; the file was "
               "deflated: "
            << cache->RemoteRefusal()->Describe() << "\n";
    }
    if (!worker.Succeeded()) ReportFailure(worker, MakeMessageLookup(languages.CurrentMessages()), m_err);
    const bool signedOk = !worker.Succeeded() || SignOrClearSignature(worker, m_key, m_o.force, logShown, m_out, m_err);
    if (m_o.json) {
      BuildReport report = MakeReport(project, worker);
      if (cache) report.cache = cache->Counts();
      WriteBuildReportJson(report, m_out);
    }
    pass.succeeded = worker.Succeeded() && signedOk;
    if (pass.succeeded) pass.identifier = worker.Identifier();
    if (!signedOk) return kExitFailed;
    return worker.Succeeded() ? kExitOk : StopStatus(InterruptScope::Signal());
  }

  const BuildRequest& m_o;
  std::ostream& m_out;
  std::ostream& m_err;
  CAppContext m_context;
  std::optional<minisign::SecretKey> m_key;
};

// --watch: the folder PATH names is opened once to learn what to watch; each
// later build opens it again, so changes to the project file count too.
int WatchAndBuild(const BuildRequest& o, BuildSession& session, std::ostream& out, std::ostream& err) {
  auto project = std::make_unique<CProject>();
  if (!session.Open(*project)) return kExitUsage;
  // The password is asked for once, before the watch begins.
  if (!session.LoadKey()) return kExitFailed;
  WatchSettings settings;
  settings.folder = project->Folder();
  settings.quiet = o.quiet;
  return WatchAndRebuild(
      settings,
      [&](bool first) {
        BuildPass pass;
        if (!first) {
          project = std::make_unique<CProject>();
          if (!session.Open(*project)) return pass;
        }
        session.Build(*project, first, pass);
        return pass;
      },
      out, err);
}

class BuildCommand : public Command {
 public:
  std::string Name() const override { return "build"; }
  std::string Description() const override { return "pack a project folder into a package"; }
  std::vector<OptionSpec> Options() const override { return kBuildOptions; }
  CommandHelp Help() const override { return {.head = kUsageHead, .column = 19, .tail = kUsageTail}; }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    BuildRequest o;
    if (const std::string problem = Parse(parsed, o); !problem.empty()) return UsageError(problem, err);
    BuildSession session(o, out, err);
    if (const std::optional<int> failed = session.LoadLanguages()) return *failed;
    if (o.watch) return WatchAndBuild(o, session, out, err);
    CProject project;
    if (!session.Open(project)) return kExitUsage;
    BuildPass pass;
    return session.Build(project, true, pass);
  }
};

const CommandRegistration kBuild("build", [] { return std::make_unique<BuildCommand>(); });

}  // namespace
}  // namespace qorv::cli
