// One build on a thread of its own: reads the settings, writes the package
// through CPackageWriter and reports each step to the log. The package is
// written through CAtomicFile (a temporary file beside the output, renamed
// over it as the very last step), so a failed or stopped build leaves any
// earlier package untouched and nothing at the output's name. A lock file
// beside the output is held for the whole build, and an existing file that
// is neither a package nor empty is replaced only when allowed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <string>
#include <thread>

#include <vector>

#include "package/build/block_cache.h"
#include "package/build/block_pool.h"
#include "package/build/build_progress.h"
#include "package/build/build_settings.h"
#include "package/build/package_writer.h"
#include "platform/atomic_file.h"
#include "platform/status.h"

namespace qorv {

// Returns the current language's text for a message name, as UTF-8.
using MessageLookup = std::function<std::string(const char* name)>;

class CBuildThread {
 public:
  CBuildThread(MessageLookup messages, std::string stubPath);
  ~CBuildThread();
  CBuildThread(const CBuildThread&) = delete;
  CBuildThread& operator=(const CBuildThread&) = delete;

  // Starts the build on its own thread. The settings and the log must live
  // until the thread has ended; BuildFinished is the log's last call. Fails
  // while a build runs, or when the system starts no thread.
  Status Start(IBuildSettings& settings, IBuildLog& log);
  void Join();
  // The whole build on the calling thread.
  void Run(IBuildSettings& settings, IBuildLog& log);

  // The pause before the first line, which lets a log window appear first.
  void SetStartDelay(std::chrono::milliseconds delay) { m_startDelay = delay; }
  void SetRandomSource(CPackageWriter::RandomSource random) { m_random = std::move(random); }
  // How many workers of the pool compress files side by side; 0 means one
  // per online processor. The package is the same whatever the count.
  void SetJobs(unsigned jobs) { m_nJobs = jobs; }
  // The count given to SetJobs, 0 for automatic.
  unsigned JobsAsked() const { return m_nJobs; }
  // Where deflated files are looked up and stored; null (the default) deflates
  // every file. It must outlive the build, which trims it to its cap at the end.
  void SetBlockCache(CBlockCache* cache) { m_pCache = cache; }
  // For tests: watches the pool's workers.
  void SetPoolWatch(PoolWatch watch) { m_poolWatch = std::move(watch); }
  // File times later than this (seconds since 1970) are recorded as this,
  // as SOURCE_DATE_EPOCH asks of a reproducible build.
  void SetTimeLimit(std::optional<int64_t> limit) { m_timeLimit = limit; }
  // Where the copy reports its bytes; it must outlive the build. Optional.
  void SetProgress(CBuildProgress* progress) { m_pProgress = progress; }
  // Allows replacing an existing output that is not a package (the user
  // confirmed it, or qorv-pack build --force).
  void SetReplaceAnyFile(bool allow) { m_bReplaceAnyFile = allow; }

  // After the build: whether it ended with the done line, the identifier and
  // the output path it wrote.
  bool Succeeded() const { return m_bSucceeded; }
  const std::string& Identifier() const { return m_strIdentifier; }
  const std::string& OutputPath() const { return m_strOutputPath; }
  // The file and error lines of a failed build ("" when none was reported,
  // as after a stop), for a front end that shows errors apart from the log.
  const std::string& ErrorPath() const { return m_failure.path; }
  const std::string& ErrorText() const { return m_failure.message; }

 private:
  // Each step returns the failure that ends the build, or Stopped() once
  // the log asked to stop; InitInstance reports the failure, once.
  bool InitInstance();
  Status Build();
  Status WriteHeader();
  Status CopyStub();
  Status WriteFiles();
  std::vector<BuildRow> CollectEntries();
  static bool IsFolder(const BuildRow& row);
  // The workers a build starts: WorkersFor the count given to SetJobs.
  unsigned Jobs() const;
  void StartPool(const std::vector<BuildRow>& entries);
  // Trims the cache and says in one line why it was not used, if it was not.
  void EndCache();
  // Keeps what the cache did for qorv-pack cache --stats, and with a shared
  // cache says why it was given up or an entry of it refused, and the counts.
  void EndRemoteCache();
  Status AddEntry(const BuildRow& row);
  Status PlaceBlock(const BuildRow& row, const std::string& fullPath);
  Status PlacePieces(size_t index, uint64_t size, const std::string& fullPath);
  // Reports the copy pieces of 10 KiB up to done bytes of the current file
  // (counted: those reported so far), one Cancel check each; a piece cut
  // short counts only when whole is set.
  Status ReportCopied(uint64_t done, bool whole, uint64_t& counted);
  Status WriteIndex();
  // Fails, naming path, once the package has grown past what its 32-bit
  // offsets address.
  Status CheckPackageSize(const std::string& path) const;
  // A Win32 error of path, worded in the log's language where it has a text.
  Status SystemFailure(const std::string& path, uint32_t code) const;
  // A failure in the program's own words: the message name's text, else english.
  Status OwnFailure(const std::string& path, uint32_t code, const char* name, const std::string& english) const;
  // A failure the writer returned: the random generator's in the log's language.
  Status WriterFailure(Status failed) const;
  // The writer's random source, which notes when it fails.
  CPackageWriter::RandomSource WatchedRandom();
  static Status Stopped();
  // Shows text; Stopped() once the log asked to stop.
  Status Tell(const std::string& text);
  Status TellPending();
  void Report(const Status& failure);
  bool Send(const std::string& text);
  std::string Msg(const char* name) const;
  // Msg, or the English text when the language lacks the name.
  std::string OwnText(const char* name, const std::string& english) const;
  void Discard();

  MessageLookup m_messages;
  std::string m_stubPath;
  std::chrono::milliseconds m_startDelay{100};
  CPackageWriter::RandomSource m_random;
  std::optional<int64_t> m_timeLimit;
  std::thread m_thread;
  unsigned m_nJobs = 0;
  PoolWatch m_poolWatch;
  CBlockCache* m_pCache = nullptr;
  std::unique_ptr<CBlockPool> m_pPool;
  size_t m_nextBlock = 0;  // the pool's index of the next file to place

  IBuildSettings* m_pSettings = nullptr;
  IBuildLog* m_pLog = nullptr;
  CBuildProgress* m_pProgress = nullptr;
  std::string m_strFolder;
  std::string m_strPending;
  int m_nPending = 0;
  std::string m_strStartup;

  std::string m_strOutputPath;
  mode_t m_stubExecBits = 0;  // execute bits of the stub an Application starts with
  CAtomicFile m_output;
  std::unique_ptr<CPackageWriter> m_pWriter;
  bool m_bReplaceAnyFile = false;

  bool m_randomFailed = false;

  uint8_t m_stubPiece[10240];
  std::string m_strIdentifier;
  Status m_failure;
  bool m_bSucceeded = false;
};

}  // namespace qorv
