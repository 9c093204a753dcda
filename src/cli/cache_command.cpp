// qorv-pack cache: shows how much the build cache holds, or empties it.
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/option_parser.h"
#include "package/build/block_cache.h"

namespace qorv::cli {
namespace {

// Runs exactly one of two actions on the cache folder that the environment chooses. Unreadable
// settings, a failed clear and unreadable statistics each print the reason on err and give
// kExitFailed.
class CacheCommand : public Command {
 public:
  std::string Name() const override { return "cache"; }
  std::string Description() const override { return "show or empty the build cache"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--stats", {},
             "print the folder, the number of entries, their size, the cap\n"
             "and what the cache did for the last build"},
            {"--clear", {}, "remove every entry"}};
  }
  CommandHelp Help() const override {
    return {.head = "Usage: qorv-pack cache (--stats | --clear)\n\n"
                    "The build cache keeps each file's deflated bytes, found by the SHA-256 of the\n"
                    "file, so that a rebuild deflates only the files that changed. It lies in\n"
                    "$QORV_CACHE_DIR, else $XDG_CACHE_HOME/qorv/blocks, else ~/.cache/qorv/blocks,\n"
                    "and after each build the entries used least recently are removed until it\n"
                    "holds no more than $QORV_CACHE_MAX bytes (K, M and G allowed; default 1G).\n"
                    "qorv-pack build --no-cache builds without it.\n\n"
                    "A cache shared over HTTP ($QORV_CACHE_URL, qorv-pack build --cache-url)\n"
                    "lies behind it: see qorv-pack build --help.\n\n"
                    "Options:\n",
            .column = 12,
            .tail = {},
            .listsHelp = true,
            .printedOnUsageError = true};
  }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    if (!parsed.positionals.empty()) return UsageError("unexpected argument '" + parsed.positionals[0] + "'", err);
    // Giving both options and giving neither make the two Has results equal, so one test refuses
    // both cases.
    if (parsed.Has("--stats") == parsed.Has("--clear")) return UsageError("give one of --stats and --clear", err);
    const CacheSettings settings = CacheSettingsFromEnvironment();
    // problem is a Status that tests false when the settings from the environment cannot be used;
    // the cache is never opened then.
    if (!settings.problem) {
      err << "qorv-pack cache: " << settings.problem.Describe() << "\n";
      return kExitFailed;
    }
    CBlockCache cache(settings);
    if (parsed.Has("--clear")) {
      if (const Status cleared = cache.Clear(); !cleared) {
        err << "qorv-pack cache: " << cleared.Describe() << "\n";
        return kExitFailed;
      }
      // The folder is printed after Clear succeeded, so it is the folder that was actually
      // emptied.
      out << "Cleared " << cache.Folder() << "\n";
      return kExitOk;
    }
    // Statistics are printed before the last build's counts are loaded, so if that load fails, the
    // four lines are already on out.
    const Result<CacheStats> stats = cache.Stats();
    if (!stats) {
      err << "qorv-pack cache: " << stats.error().Describe() << "\n";
      return kExitFailed;
    }
    out << "folder  = " << cache.Folder() << "\n"
        << "entries = " << stats->entries << "\n"
        << "bytes   = " << stats->bytes << "\n"
        << "max     = " << cache.MaxBytes() << "\n";
    // The outer Result fails when the record cannot be read; an empty inner optional only means
    // that no build has recorded counts yet.
    const Result<std::optional<CacheCounts>> last = LoadLastBuildCounts(cache.Folder());
    if (!last) {
      err << "qorv-pack cache: " << last.error().Describe() << "\n";
      return kExitFailed;
    }
    // DescribeCacheCounts words the counts of the last build; without a record the line reads "no
    // build yet" and the exit status stays kExitOk.
    out << "last    = " << (*last ? DescribeCacheCounts(**last) : std::string("no build yet")) << "\n";
    return kExitOk;
  }
};

// The registration runs during static initialization, so "cache" is in the command table before
// main looks any name up.
const CommandRegistration kRegistration("cache", [] { return std::make_unique<CacheCommand>(); });

}  // namespace
}  // namespace qorv::cli
