#include "package/build/build_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "package/build/remote_cache.h"
#include "package/build/source_file.h"
#include "package/format/exception_door.h"
#include "package/format/piece_deflate.h"
#include "package/read/package_reader.h"
#include "platform/processors.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr size_t kCopyPiece = CBlockPool::kPiece;
constexpr uint64_t kFlushBeforeLarger = 4096;

// The program's own error texts: each has a message name, so the log shows
// it in the current language; the English text serves a language file that
// lacks the name.
const char kFileTooLarge[] = "The file is 4 GiB or larger; a package holds only files below 4 GiB";
const char kPackageTooLarge[] = "The package would grow past 4 GiB, the most its 32-bit offsets can address";
const char kStubNotAFile[] =
    "The stub is not a regular file (a FIFO, a device or a socket gives no fixed prefix to copy)";
const char kStubTooLarge[] = "The stub is 4 GiB or larger, more than a whole package may hold";
const char kNotAPackage[] =
    "The file exists and is not a package (it does not end in \"9465\"), so the build does not replace it "
    "unless that is confirmed (qorv-pack build --force)";

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask, read without changing it (umask() itself would race
// other threads).
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8) & 0777);
  }
  return 022;
}


}  // namespace

CBuildThread::CBuildThread(MessageLookup messages, std::string stubPath)
    : m_messages(std::move(messages)), m_stubPath(std::move(stubPath)) {}

CBuildThread::~CBuildThread() { Join(); }

Status CBuildThread::Start(IBuildSettings& settings, IBuildLog& log) {
  if (m_thread.joinable()) return Status::Failure({}, kErrorBusy, "A build is already running");
  // std::thread says that the system would not start a thread only by throwing.
  return RunAtDoor({}, [&] {
    m_thread = std::thread([this, &settings, &log] { Run(settings, log); });
    return Status::Success();
  });
}

void CBuildThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void CBuildThread::Run(IBuildSettings& settings, IBuildLog& log) {
  m_pSettings = &settings;
  m_pLog = &log;
  m_bSucceeded = InitInstance();
  log.BuildFinished();
}

std::string CBuildThread::Msg(const char* name) const { return m_messages ? m_messages(name) : std::string(); }

bool CBuildThread::Send(const std::string& text) { return m_pLog->Log(text); }

Status CBuildThread::Stopped() { return Status::Failure({}, kErrorCancelled, "Stopped"); }

Status CBuildThread::Tell(const std::string& text) { return Send(text) ? Status::Success() : Stopped(); }

Status CBuildThread::TellPending() {
  const bool goOn = Send(m_strPending);
  m_strPending.clear();
  m_nPending = 0;
  return goOn ? Status::Success() : Stopped();
}

bool CBuildThread::InitInstance() {
  std::this_thread::sleep_for(m_startDelay);
  Send("------------------ " + Msg("Starting") + " ------------------\r\n\r\n");
  m_failure = Status::Success();
  // The build worker's door: a failed write deep inside the writer's codec
  // loops unwinds to here.
  Status built = RunAtDoor(m_strOutputPath, [this] { return Build(); });
  m_pPool.reset();  // ends the workers; blocks made ahead are dropped
  EndCache();
  if (!built) {
    if (built.path.empty()) built.path = m_strOutputPath;
    if (built.error != kErrorCancelled) Report(built);
    Discard();
  }
  const char* closing = built ? "done" : "optCancel";
  Send("\r\n---------------------- " + Msg(closing) + " ----------------------\r\n");
  return built.ok();
}

Status CBuildThread::Build() {
  if (Status header = WriteHeader(); !header) return header;
  if (Status files = WriteFiles(); !files) return files;
  return WriteIndex();
}

Status CBuildThread::WriteHeader() {
  m_strFolder = m_pSettings->Folder();
  if (m_strFolder.empty() || m_strFolder.back() != '/') m_strFolder += '/';
  const std::string output = m_pSettings->OutputName();
  m_strOutputPath = !output.empty() && output[0] == '/' ? output : m_strFolder + output;

  for (const std::string& text : {Msg("outFile") + ": \"", m_strOutputPath, std::string("\" ...\r\n\r\n")}) {
    if (Status told = Tell(text); !told) return told;
  }

  // The lock is held until the package is in place or thrown away, so a
  // second build of the same output fails instead of racing this one.
  if (Status opened = m_output.Open(m_strOutputPath, true); !opened) return opened;
  // An empty file holds nothing to lose, so it is replaced like a package.
  if (m_output.TargetExisted() && m_output.TargetSize() > 0 && !m_bReplaceAnyFile &&
      !HasPackageTrailer(m_output.TargetPath())) {
    return Status::Failure(m_strOutputPath, kErrorFileExists, kNotAPackage);
  }
  m_pWriter = std::make_unique<CPackageWriter>(m_output.File(), WatchedRandom());

  if (m_pSettings->IsLibrary()) {
    if (Status written = m_pWriter->WriteLibraryPrefix(); !written) return WriterFailure(std::move(written));
  } else if (Status copied = CopyStub(); !copied) {
    return copied;
  }
  if (Status derived = m_pWriter->DeriveKey(); !derived) return WriterFailure(std::move(derived));
  return Status::Success();
}

CPackageWriter::RandomSource CBuildThread::WatchedRandom() {
  m_randomFailed = false;
  return [this, draw = m_random ? m_random : CPackageWriter::RandomSource(CPackageWriter::SystemRandom)](
             uint8_t* buffer, size_t count) {
    if (draw(buffer, count)) return true;
    m_randomFailed = true;
    return false;
  };
}

// The stub is opened as a source is (never waiting on a FIFO, only a regular
// file), bounded by the package limit, and copied in pieces with a stop check
// in each, so a huge or endless stub can neither fill the disk nor hold the
// build past a stop.
Status CBuildThread::CopyStub() {
  CFile stub;
  struct stat st{};
  if (const Status opened = OpenSourceFile(m_stubPath, stub, st); !opened) {
    if (opened.error == kErrorOpenFailed) return Status::Failure(m_stubPath, kErrorOpenFailed, kStubNotAFile);
    return SystemFailure(m_stubPath, opened.error);
  }
  const uint64_t size = uint64_t(st.st_size);
  if (size > kPackageLimit) return Status::Failure(m_stubPath, kErrorArithmeticOverflow, kStubTooLarge);
  // An Application runs as the stub does: it gets the stub's execute bits.
  m_stubExecBits = st.st_mode & 0111;
  // Exactly the size seen at the open, as for a source file.
  for (uint64_t copied = 0; copied < size;) {
    Result<size_t> read = stub.Read(m_stubPiece, size_t(std::min<uint64_t>(kCopyPiece, size - copied)));
    if (!read) return std::move(read).error();
    if (*read == 0) return Status::Failure(m_stubPath, kErrorHandleEof, ShrunkSourceText(size, copied));
    m_pWriter->AddApplicationPrefix(m_stubPiece, *read);
    copied += *read;
    m_output.Written(m_pWriter->Position());
    if (Status told = Tell(""); !told) return told;
  }
  return stub.Close();
}

std::vector<BuildRow> CBuildThread::CollectEntries() {
  const size_t count = m_pSettings->RowCount();
  std::vector<BuildRow> entries;
  m_strStartup.clear();
  if (m_pSettings->IsApplication()) {
    m_strStartup = m_pSettings->StartupPage();
    BuildRow startup;
    startup.checked = true;
    startup.name = m_strStartup;
    startup.realPath = m_strStartup;
    startup.folder = false;  // a page is a file
    // The page's row tells where it lies on disk.
    for (size_t i = 0; i < count; ++i) {
      BuildRow row = m_pSettings->Row(i);
      if (row.name == m_strStartup && !row.folder) {
        startup = std::move(row);
        break;
      }
    }
    entries.push_back(std::move(startup));
  }
  for (size_t i = 0; i < count; ++i) {
    BuildRow row = m_pSettings->Row(i);
    if (!row.checked) continue;
    if (row.folder) row.name += '\\';
    if (row.name != m_strStartup) entries.push_back(std::move(row));
  }
  return entries;
}

bool CBuildThread::IsFolder(const BuildRow& row) { return !row.name.empty() && row.name.back() == '\\'; }

// Each waiting worker is woken when work comes up: 9,999 of them made a
// build of three seconds take minutes, hence the cap per processor.
unsigned CBuildThread::Jobs() const { return WorkersFor(m_nJobs); }

// The pool's workers read and compress every file ahead of the writer, or
// the pieces of a big one; a build of one job has one worker.
void CBuildThread::StartPool(const std::vector<BuildRow>& entries) {
  std::vector<std::string> paths;
  for (const BuildRow& row : entries)
    if (!IsFolder(row) && row.problem.empty()) paths.push_back(m_strFolder + row.realPath);
  const bool cached = m_pCache && m_pCache->Enabled() && m_pCache->Prepare();
  if (paths.empty()) return;
  std::vector<ForbiddenFile> forbidden{{uint64_t(m_output.FileDevice()), uint64_t(m_output.FileInode())}};
  if (m_output.TargetExisted()) {
    forbidden.push_back({uint64_t(m_output.TargetDevice()), uint64_t(m_output.TargetInode())});
  }
  // Spilled blocks go beside the package's temporary file; a device written
  // in place has none, so they go to the temporary folder then.
  const char* tmp = std::getenv("TMPDIR");
  const std::string spill = !m_output.TemporaryPath().empty() ? DirectoryOf(m_output.TemporaryPath())
                            : tmp && *tmp                       ? std::string(tmp)
                                                                : std::string("/tmp");
  uint8_t key[kKeySize];
  std::memcpy(key, m_pWriter->Key(), kKeySize);
  m_nextBlock = 0;
  m_pPool = std::make_unique<CBlockPool>(std::move(paths), key, std::max(1u, Jobs()), spill, std::move(forbidden),
                                         m_poolWatch, cached ? m_pCache : nullptr);
}

void CBuildThread::EndCache() {
  if (!m_pCache) return;
  if (m_pCache->Enabled()) {
    if (Status trimmed = m_pCache->Trim(); !trimmed) m_pCache->Disable(trimmed);
  }
  if (const std::optional<Status> problem = m_pCache->TakeProblem()) {
    Send(OwnText("cacheOff", "The build cache was not used") + ": " + problem->Describe() + "\r\n");
  }
  if (const std::optional<Status> refused = m_pCache->TakeRefusal()) {
    Send(OwnText("cacheBad", "An entry of the build cache did not hold its file and was removed; the file was deflated") +
         ": " + refused->Describe() + "\r\n");
  }
  EndRemoteCache();
}

void CBuildThread::EndRemoteCache() {
  // Kept for qorv-pack cache --stats; a build whose counts cannot be kept is no worse.
  if (m_pCache->Enabled()) (void)SaveLastBuildCounts(m_pCache->Folder(), m_pCache->Counts());
  CRemoteCache* remote = m_pCache->Remote();
  if (!remote) return;
  if (const std::optional<std::string> warning = remote->TakeWarning()) {
    Send(OwnText("cacheRemoteOff", "The shared build cache was given up for the rest of the build") + ": " +
         *warning + "\r\n");
  }
  if (const std::optional<Status> refused = m_pCache->TakeRemoteRefusal()) {
    Send(OwnText("cacheRemoteBad", "An entry of the shared build cache did not hold its file; the file was deflated") +
         ": " + refused->Describe() + "\r\n");
  }
  Send(OwnText("cacheCounts", "Build cache") + ": " + DescribeCacheCounts(m_pCache->Counts()) + "\r\n");
}

Status CBuildThread::WriteFiles() {
  const std::vector<BuildRow> entries = CollectEntries();
  m_nPending = 0;
  StartPool(entries);
  for (const BuildRow& row : entries)
    if (Status added = AddEntry(row); !added) return added;
  return m_strPending.empty() ? Status::Success() : TellPending();
}

Status CBuildThread::AddEntry(const BuildRow& row) {
  const bool folder = IsFolder(row);
  m_strPending += Msg(folder ? "Folder" : "file") + ": " + row.name + "\r\n";
  ++m_nPending;
  const std::string fullPath = m_strFolder + row.realPath;
  if (m_nPending > 3) {
    if (Status told = TellPending(); !told) return told;
  }
  if (!row.problem.empty()) return Status::Failure(fullPath, kErrorInvalidName, row.problem);
  if (folder) {
    m_pWriter->AddFolder(u"\\" + Utf8ToUtf16(std::string_view(row.name).substr(0, row.name.size() - 1)));
    return Status::Success();
  }
  return PlaceBlock(row, fullPath);
}

Status CBuildThread::ReportCopied(uint64_t done, bool whole, uint64_t& counted) {
  while (done - counted >= kCopyPiece || (whole && done > counted)) {
    const uint64_t n = std::min<uint64_t>(kCopyPiece, done - counted);
    counted += n;
    if (m_pProgress) m_pProgress->Advance(n);
    if (Status told = Tell(""); !told) return told;
  }
  return Status::Success();
}

// The pool's pieces of a big file, taken in order: each is enciphered onto
// the package here, the one place its deflated bytes pass in order, and its
// copy pieces are reported as they are for a whole file.
Status CBuildThread::PlacePieces(size_t index, uint64_t size, const std::string& fullPath) {
  const std::unique_ptr<CBlockCipher> cipher = m_pWriter->StartCipher();
  // On a cache miss the deflated pieces are stored as they pass, in order.
  BlockResult& result = m_pPool->Result(index);
  IByteSink* entry = result.cached ? result.cached->Tap() : nullptr;
  uint64_t counted = 0, placed = 0;
  for (size_t k = 0, count = PieceCount(size); k < count; ++k) {
    DeflatedPiece& piece = m_pPool->WaitPiece(index, k);
    if (!piece.failure) {
      if (Status told = ReportCopied(piece.readTo, true, counted); !told) return told;
      return piece.failure;
    }
    if (entry && !entry->Put(piece.bytes.data.get(), piece.bytes.size)) entry = nullptr;
    if (Status put = cipher->Put(piece.bytes.data.get(), piece.bytes.size); !put) return put;
    m_pPool->TakePiece(index, k);
    placed += PieceLength(size, k);
    m_output.Written(m_pWriter->Position());
    if (Status told = ReportCopied(placed, placed == size, counted); !told) return told;
    if (Status fits = CheckPackageSize(fullPath); !fits) return fits;
  }
  // Every piece was read, so no worker uses the source any more; its close
  // is checked as a whole file's is.
  if (Status closed = result.source.Close(); !closed) return closed;
  if (Status ended = cipher->Finish(); !ended) return ended;
  if (result.cached) result.cached->CommitPieces(entry && !result.changedSinceDigest);
  m_output.Written(m_pWriter->Position());
  m_pPool->Release(index);
  return Status::Success();
}

// A file's block, made or being made by a worker: the log gets the file's
// lines, one Cancel check per 10 KiB piece as the worker reports it, and the
// block is appended as it grows.
Status CBuildThread::PlaceBlock(const BuildRow& row, const std::string& fullPath) {
  const size_t index = m_nextBlock++;
  BlockState state = m_pPool->WaitOpened(index);
  BlockResult& result = m_pPool->Result(index);
  if (state.openFailed) return SystemFailure(fullPath, result.failure.error);
  if (state.size > kPackageLimit) return OwnFailure(fullPath, kErrorArithmeticOverflow, "errFileSize", kFileTooLarge);
  if (Status fits = CheckPackageSize(fullPath); !fits) return fits;

  const int64_t modified = m_timeLimit ? std::min<int64_t>(*m_timeLimit, state.modified) : state.modified;
  m_pWriter->AddFileRecord(u"\\" + Utf8ToUtf16(row.name), state.size, modified);
  // The bar starts the file before its line shows, so the line never stands
  // beside the previous file's full bar.
  if (m_pProgress) m_pProgress->BeginFile(state.size);
  if (state.size > kFlushBeforeLarger) {
    if (Status told = TellPending(); !told) return told;
  }
  if (state.pieced) return PlacePieces(index, state.size, fullPath);
  // The block goes out as it grows, so little is left to write once it is done.
  size_t seen = 0;
  uint64_t counted = 0;
  for (;;) {
    state = m_pPool->WaitPieces(index, seen);
    for (; seen < state.pieces; ++seen) {
      const uint64_t n = std::min<uint64_t>(kCopyPiece, state.bytesRead - counted);
      counted += n;
      if (m_pProgress) m_pProgress->Advance(n);
      if (Status told = Tell(""); !told) return told;
    }
    if (state.finished) break;
    m_pWriter->AppendFullChunks(*result.block);
    m_output.Written(m_pWriter->Position());
  }
  if (!result.failure) return result.failure;
  m_pWriter->AppendBlock(*result.block);
  m_output.Written(m_pWriter->Position());
  m_pPool->Release(index);
  return CheckPackageSize(fullPath);
}

Status CBuildThread::WriteIndex() {
  if (Status told = Tell("\r\n" + Msg("index") + "...\r\n"); !told) return told;
  m_pWriter->WriteIndex();
  if (Status fits = CheckPackageSize(m_strOutputPath); !fits) return fits;
  Result<std::string> identifier = m_pWriter->ComputeIdentifier();
  if (!identifier) return WriterFailure(std::move(identifier).error());
  m_strIdentifier = *identifier;

  // The last point where a stop is honoured: once the package has replaced
  // the old one, the build has happened and the log ends with the done line.
  if (Status told = Tell(""); !told) return told;
  // An Application runs as its stub does: it adds the stub's execute bits,
  // less the umask, to the mode the new file has (that of the package it
  // replaces, or the default one).
  struct stat st{};
  if (!m_pSettings->IsLibrary() && !m_output.TemporaryPath().empty() && ::fstat(m_output.File().Handle(), &st) == 0 &&
      ::fchmod(m_output.File().Handle(), (st.st_mode & 0777) | (m_stubExecBits & ~ProcessUmask())) != 0) {
    return SystemFailure(m_strOutputPath, Win32ErrorFromErrno(errno));
  }
  if (Status committed = m_output.Commit(); !committed) return committed;
  Send("\r\nPROG_Info: ");
  Send(m_strIdentifier);
  Send("\r\n");
  return Status::Success();
}

std::string CBuildThread::OwnText(const char* name, const std::string& english) const {
  std::string text = Msg(name);
  return text.empty() ? english : text;
}

Status CBuildThread::CheckPackageSize(const std::string& path) const {
  if (m_pWriter->Position() <= kPackageLimit) return Status::Success();
  return OwnFailure(path, kErrorArithmeticOverflow, "errPackSize", kPackageTooLarge);
}

Status CBuildThread::SystemFailure(const std::string& path, uint32_t code) const {
  std::string text = Win32ErrorText(code);
  if (const char* name = Win32ErrorMessageName(code)) text = OwnText(name, text);
  return Status::Failure(path, code, std::move(text));
}

Status CBuildThread::OwnFailure(const std::string& path, uint32_t code, const char* name,
                                const std::string& english) const {
  return Status::Failure(path, code, OwnText(name, english));
}

Status CBuildThread::WriterFailure(Status failed) const {
  if (m_randomFailed) return OwnFailure(m_strOutputPath, failed.error, "errRandom", kRandomFailed);
  return failed;
}

void CBuildThread::Report(const Status& failure) {
  m_failure = failure;
  Send("\r\n" + Msg("file") + ": ");
  Send(failure.path);
  Send("\r\n" + Msg("error") + ": ");
  Send(failure.message + "\r\n");
}

void CBuildThread::Discard() {
  m_pWriter.reset();
  m_output.Discard();
}

}  // namespace qorv
