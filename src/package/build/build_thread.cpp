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

#include "package/read/package_reader.h"
#include "package/format/piece_deflate.h"
#include "package/build/source_file.h"
#include "platform/processors.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr size_t kCopyPiece = 10240;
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

bool CBuildThread::Start(IBuildSettings& settings, IBuildLog& log) {
  if (m_thread.joinable()) return false;
  // std::thread says that the system would not start a thread only by
  // throwing std::system_error; here it means the build did not start.
  try {
    m_thread = std::thread([this, &settings, &log] { Run(settings, log); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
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

bool CBuildThread::SendPending() {
  const bool goOn = Send(m_strPending);
  m_strPending.clear();
  m_nPending = 0;
  return goOn;
}

bool CBuildThread::InitInstance() {
  std::this_thread::sleep_for(m_startDelay);
  Send("------------------ " + Msg("Starting") + " ------------------\r\n\r\n");
  bool ok = false;
  // One of the three doors of the package code: a failed write deep inside
  // the writer's codec loops unwinds to here.
  try {
    ok = WriteHeader() && WriteFiles() && WriteIndex();
  } catch (const CSinkFailure& e) {
    ok = ReportFailure(e.GetStatus());
  } catch (const std::exception& e) {
    ok = ReportError(m_strOutputPath, e.what());
  }
  m_pPool.reset();  // ends the workers; blocks made ahead are dropped
  EndCache();
  if (!ok) Discard();
  const char* closing = ok ? "done" : "optCancel";
  Send("\r\n---------------------- " + Msg(closing) + " ----------------------\r\n");
  return ok;
}

bool CBuildThread::WriteHeader() {
  m_strFolder = m_pSettings->Folder();
  if (m_strFolder.empty() || m_strFolder.back() != '/') m_strFolder += '/';
  const std::string output = m_pSettings->OutputName();
  m_strOutputPath = !output.empty() && output[0] == '/' ? output : m_strFolder + output;

  if (!Send(Msg("outFile") + ": \"") || !Send(m_strOutputPath) || !Send("\" ...\r\n\r\n")) return false;

  // The lock is held until the package is in place or thrown away, so a
  // second build of the same output fails instead of racing this one.
  if (const Status opened = m_output.Open(m_strOutputPath, true); !opened) return ReportFailure(opened);
  // An empty file holds nothing to lose, so it is replaced like a package.
  if (m_output.TargetExisted() && m_output.TargetSize() > 0 && !m_bReplaceAnyFile &&
      !HasPackageTrailer(m_output.TargetPath())) {
    return ReportError(m_strOutputPath, kNotAPackage);
  }
  m_pWriter = std::make_unique<CPackageWriter>(m_output.File(), m_random);

  if (m_pSettings->IsLibrary()) {
    if (const Status written = m_pWriter->WriteLibraryPrefix(); !written) return ReportWriterFailure(written);
  } else if (!CopyStub()) {
    return false;
  }
  if (const Status derived = m_pWriter->DeriveKey(); !derived) return ReportWriterFailure(derived);
  return true;
}

// The stub is opened as a source is (never waiting on a FIFO, only a regular
// file), bounded by the package limit, and copied in pieces with a stop check
// in each, so a huge or endless stub can neither fill the disk nor hold the
// build past a stop.
bool CBuildThread::CopyStub() {
  CFile stub;
  struct stat st{};
  if (const Status opened = OpenSourceFile(m_stubPath, stub, st); !opened) {
    if (opened.error == kErrorOpenFailed) return ReportError(m_stubPath, kStubNotAFile);
    return ReportSystemError(m_stubPath, opened.error);
  }
  const uint64_t size = uint64_t(st.st_size);
  if (size > kPackageLimit) return ReportError(m_stubPath, kStubTooLarge);
  // An Application runs as the stub does: it gets the stub's execute bits.
  m_stubExecBits = st.st_mode & 0111;
  // Exactly the size seen at the open, as for a source file.
  for (uint64_t copied = 0; copied < size;) {
    const Result<size_t> read = stub.Read(m_copyBuffer, size_t(std::min<uint64_t>(kCopyPiece, size - copied)));
    if (!read) return ReportFailure(read.error());
    if (*read == 0) return ReportError(m_stubPath, ShrunkSourceText(size, copied));
    m_pWriter->AddApplicationPrefix(m_copyBuffer, *read);
    copied += *read;
    m_output.Written(m_pWriter->Position());
    if (!Send("")) return false;
  }
  if (const Status closed = stub.Close(); !closed) return ReportFailure(closed);
  return true;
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

// Several workers compress the files ahead of the writer, or the pieces of
// one big file.
void CBuildThread::StartPool(const std::vector<BuildRow>& entries) {
  std::vector<std::string> paths;
  for (const BuildRow& row : entries)
    if (!IsFolder(row) && row.problem.empty()) paths.push_back(m_strFolder + row.realPath);
  // With a cache the workers also serve a one-thread build, since they are
  // where files are looked up; the package is the same either way.
  const bool cached = m_pCache && m_pCache->Enabled() && m_pCache->Prepare();
  const unsigned jobs = cached ? std::max(1u, Jobs()) : Jobs();
  if (paths.empty() || (!cached && jobs < 2)) return;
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
  m_pPool = std::make_unique<CBlockPool>(std::move(paths), key, jobs, spill, std::move(forbidden), m_poolWatch,
                                         cached ? m_pCache : nullptr);
}

void CBuildThread::EndCache() {
  if (!m_pCache) return;
  if (m_pCache->Enabled()) {
    if (Status trimmed = m_pCache->Trim(); !trimmed) m_pCache->Disable(trimmed);
  }
  if (const std::optional<Status> problem = m_pCache->TakeProblem()) {
    Send(OwnText("cacheOff", "The build cache was not used") + ": " + problem->Describe() + "\r\n");
  }
}

bool CBuildThread::WriteFiles() {
  const std::vector<BuildRow> entries = CollectEntries();
  m_nPending = 0;
  StartPool(entries);
  for (const BuildRow& row : entries)
    if (!AddEntry(row)) return false;
  if (!m_strPending.empty() && !SendPending()) return false;
  return true;
}

bool CBuildThread::AddEntry(const BuildRow& row) {
  const bool folder = IsFolder(row);
  m_strPending += Msg(folder ? "Folder" : "file") + ": " + row.name + "\r\n";
  ++m_nPending;
  const std::string fullPath = m_strFolder + row.realPath;
  if (m_nPending > 3 && !SendPending()) return false;
  if (!row.problem.empty()) return ReportError(fullPath, row.problem);
  if (folder) {
    m_pWriter->AddFolder(u"\\" + Utf8ToUtf16(std::string_view(row.name).substr(0, row.name.size() - 1)));
    return true;
  }
  return m_pPool ? PlaceBlock(row, fullPath) : AddFile(row, fullPath);
}

bool CBuildThread::AddFile(const BuildRow& row, const std::string& fullPath) {
  CFile source;
  struct stat st{};
  if (const Status opened = OpenSourceFile(fullPath, source, st); !opened) return ReportSystemError(fullPath, opened.error);
  const bool isOutput = m_output.TargetExisted() && st.st_dev == m_output.TargetDevice() &&
                        st.st_ino == m_output.TargetInode();
  const bool isTemp = st.st_dev == m_output.FileDevice() && st.st_ino == m_output.FileInode();
  if (isOutput || isTemp) {
    return ReportSystemError(fullPath, kErrorSharingViolation);
  }
  const uint64_t size = uint64_t(st.st_size);
  if (size > kPackageLimit) return ReportError(fullPath, OwnText("errFileSize", kFileTooLarge));
  if (m_pWriter->Position() > kPackageLimit) return ReportError(fullPath, OwnText("errPackSize", kPackageTooLarge));

  const int64_t modified = m_timeLimit ? std::min<int64_t>(*m_timeLimit, st.st_mtim.tv_sec) : st.st_mtim.tv_sec;
  if (IsPieced(size)) {
    m_pWriter->AddFileRecord(u"\\" + Utf8ToUtf16(row.name), size, modified);
    if (m_pProgress) m_pProgress->BeginFile(size);
    if (!SendPending()) return false;
    return AddPiecedFile(source, size, fullPath);
  }
  const std::unique_ptr<CBlockEncoder> block = m_pWriter->BeginFile(u"\\" + Utf8ToUtf16(row.name), size, modified);
  // The bar starts the file before its line shows, so the line never stands
  // beside the previous file's full bar.
  if (m_pProgress) m_pProgress->BeginFile(size);
  if (size > kFlushBeforeLarger && !SendPending()) return false;

  // Exactly the recorded size goes in: a file that grows meanwhile is cut at
  // that size, one that shrinks stops the build, so no block ever differs
  // from its record.
  for (uint64_t copied = 0; copied < size;) {
    const Result<size_t> read = source.Read(m_copyBuffer, size_t(std::min<uint64_t>(kCopyPiece, size - copied)));
    if (!read) return ReportFailure(read.error());
    const size_t n = *read;
    if (n == 0) return ReportError(fullPath, ShrunkSourceText(size, copied));
    copied += n;
    block->Write(m_copyBuffer, n);
    if (m_pProgress) m_pProgress->Advance(n);
    if (m_pWriter->Position() > kPackageLimit) return ReportError(fullPath, OwnText("errPackSize", kPackageTooLarge));
    m_output.Written(m_pWriter->Position());
    if (!Send("")) return false;  // the encoder's destructor still ends the block
  }
  if (const Status closed = source.Close(); !closed) return ReportFailure(closed);
  block->Finish();
  return true;
}

// A big file on one core: its pieces in turn, made exactly as the pool's
// workers make them, so the package is the same whatever the job count. The
// source is read with a Cancel check after each 10 KiB of the file, as
// AddFile reads it; the last 32 KiB of a piece stay in front of the next as its
// dictionary.
bool CBuildThread::AddPiecedFile(CFile& source, uint64_t size, const std::string& fullPath) {
  const std::unique_ptr<CBlockCipher> cipher = m_pWriter->StartCipher();
  std::vector<uint8_t> input(kPieceDictionary + kPieceSize);
  PieceBytes deflated;
  uint64_t copied = 0, counted = 0;
  for (size_t k = 0, count = PieceCount(size); k < count; ++k) {
    const size_t dictionary = PieceDictionaryLength(k), length = PieceLength(size, k);
    if (k > 0) std::memmove(input.data(), input.data() + PieceDictionaryLength(k - 1) + kPieceSize - dictionary, dictionary);
    for (size_t got = 0; got < length;) {
      const Result<size_t> read = source.Read(input.data() + dictionary + got, std::min(kCopyPiece, length - got));
      if (!read) return ReportFailure(read.error());
      const size_t n = *read;
      if (n == 0) {
        if (!ReportCopied(copied, true, counted)) return false;
        return ReportError(fullPath, ShrunkSourceText(size, copied));
      }
      got += n;
      copied += n;
      // Copy pieces run on across the pieces' edges, as the pool reports them.
      if (!ReportCopied(copied, copied == size, counted)) return false;
    }
    if (const Status made = DeflatePiece(input.data(), dictionary, length, k + 1 == count, deflated); !made) {
      return ReportError(fullPath, made.message);
    }
    if (Status put = cipher->Put(deflated.data.get(), deflated.size); !put) ThrowSinkFailure(std::move(put));
    m_output.Written(m_pWriter->Position());
    if (m_pWriter->Position() > kPackageLimit) return ReportError(fullPath, OwnText("errPackSize", kPackageTooLarge));
  }
  if (const Status closed = source.Close(); !closed) return ReportFailure(closed);
  if (Status ended = cipher->Finish(); !ended) ThrowSinkFailure(std::move(ended));
  return true;
}

bool CBuildThread::ReportCopied(uint64_t done, bool whole, uint64_t& counted) {
  while (done - counted >= kCopyPiece || (whole && done > counted)) {
    const uint64_t n = std::min<uint64_t>(kCopyPiece, done - counted);
    counted += n;
    if (m_pProgress) m_pProgress->Advance(n);
    if (!Send("")) return false;
  }
  return true;
}

// The pool's pieces of a big file, taken in order: each is enciphered onto
// the package here, the one place its deflated bytes pass in order, and its
// copy pieces are reported as the one-core build reports them.
bool CBuildThread::PlacePieces(size_t index, uint64_t size, const std::string& fullPath) {
  const std::unique_ptr<CBlockCipher> cipher = m_pWriter->StartCipher();
  // On a cache miss the deflated pieces are stored as they pass, in order.
  BlockResult& result = m_pPool->Result(index);
  IByteSink* entry = result.cached ? result.cached->Tap() : nullptr;
  uint64_t counted = 0, placed = 0;
  for (size_t k = 0, count = PieceCount(size); k < count; ++k) {
    DeflatedPiece& piece = m_pPool->WaitPiece(index, k);
    if (!piece.failure) {
      if (!ReportCopied(piece.readTo, true, counted)) return false;
      return ReportFailure(piece.failure);
    }
    if (entry && !entry->Put(piece.bytes.data.get(), piece.bytes.size)) entry = nullptr;
    if (Status put = cipher->Put(piece.bytes.data.get(), piece.bytes.size); !put) ThrowSinkFailure(std::move(put));
    m_pPool->TakePiece(index, k);
    placed += PieceLength(size, k);
    m_output.Written(m_pWriter->Position());
    if (!ReportCopied(placed, placed == size, counted)) return false;
    if (m_pWriter->Position() > kPackageLimit) return ReportError(fullPath, OwnText("errPackSize", kPackageTooLarge));
  }
  // Every piece was read, so no worker uses the source any more; its close
  // is checked as the one-worker copy checks it.
  if (const Status closed = result.source.Close(); !closed) return ReportFailure(closed);
  if (Status ended = cipher->Finish(); !ended) ThrowSinkFailure(std::move(ended));
  if (result.cached) result.cached->CommitPieces(entry && !result.changedSinceDigest);
  m_output.Written(m_pWriter->Position());
  m_pPool->Release(index);
  return true;
}

// The parallel counterpart of AddFile: the block was or is being made by a
// worker; the log gets the same texts at the same points, one Cancel check
// per 10 KiB piece as the worker reports it, and the block is appended when
// it is complete.
bool CBuildThread::PlaceBlock(const BuildRow& row, const std::string& fullPath) {
  const size_t index = m_nextBlock++;
  BlockState state = m_pPool->WaitOpened(index);
  if (state.openError != 0) {
    return ReportSystemError(fullPath, state.openError);
  }
  if (state.size > kPackageLimit) return ReportError(fullPath, OwnText("errFileSize", kFileTooLarge));
  if (m_pWriter->Position() > kPackageLimit) return ReportError(fullPath, OwnText("errPackSize", kPackageTooLarge));

  const int64_t modified = m_timeLimit ? std::min<int64_t>(*m_timeLimit, state.modified) : state.modified;
  m_pWriter->AddFileRecord(u"\\" + Utf8ToUtf16(row.name), state.size, modified);
  if (m_pProgress) m_pProgress->BeginFile(state.size);
  if (state.size > kFlushBeforeLarger && !SendPending()) return false;
  if (state.pieced) return PlacePieces(index, state.size, fullPath);
  // The block goes out as it grows, so little is left to write once it is done.
  BlockResult& result = m_pPool->Result(index);
  size_t seen = 0;
  uint64_t counted = 0;
  for (;;) {
    state = m_pPool->WaitPieces(index, seen);
    for (; seen < state.pieces; ++seen) {
      const uint64_t n = std::min<uint64_t>(kCopyPiece, state.bytesRead - counted);
      counted += n;
      if (m_pProgress) m_pProgress->Advance(n);
      if (!Send("")) return false;
    }
    if (state.finished) break;
    m_pWriter->AppendFullChunks(*result.block);
    m_output.Written(m_pWriter->Position());
  }
  if (!result.failure) return ReportFailure(result.failure);
  m_pWriter->AppendBlock(*result.block);
  m_output.Written(m_pWriter->Position());
  m_pPool->Release(index);
  if (m_pWriter->Position() > kPackageLimit) return ReportError(fullPath, OwnText("errPackSize", kPackageTooLarge));
  return true;
}

bool CBuildThread::WriteIndex() {
  if (!Send("\r\n" + Msg("index") + "...\r\n")) return false;
  m_pWriter->WriteIndex();
  if (m_pWriter->Position() > kPackageLimit) {
    return ReportError(m_strOutputPath, OwnText("errPackSize", kPackageTooLarge));
  }
  const Result<std::string> identifier = m_pWriter->ComputeIdentifier();
  if (!identifier) return ReportWriterFailure(identifier.error());
  m_strIdentifier = *identifier;

  // The last point where a stop is honoured: once the package has replaced
  // the old one, the build has happened and the log ends with the done line.
  if (!Send("")) return false;
  // An Application runs as its stub does: it adds the stub's execute bits,
  // less the umask, to the mode the new file has (that of the package it
  // replaces, or the default one).
  struct stat st{};
  if (!m_pSettings->IsLibrary() && !m_output.TemporaryPath().empty() && ::fstat(m_output.File().Handle(), &st) == 0 &&
      ::fchmod(m_output.File().Handle(), (st.st_mode & 0777) | (m_stubExecBits & ~ProcessUmask())) != 0) {
    return ReportSystemError(m_strOutputPath, Win32ErrorFromErrno(errno));
  }
  if (const Status committed = m_output.Commit(); !committed) return ReportFailure(committed);
  Send("\r\nPROG_Info: ");
  Send(m_strIdentifier);
  Send("\r\n");
  return true;
}

std::string CBuildThread::OwnText(const char* name, const std::string& english) const {
  std::string text = Msg(name);
  return text.empty() ? english : text;
}

bool CBuildThread::ReportSystemError(const std::string& path, uint32_t code) {
  if (code == kErrorSuccess) return false;
  return ReportError(path, SystemText(code));
}

bool CBuildThread::ReportWriterFailure(const Status& failed) {
  if (failed.message == kRandomFailed) return ReportError(m_strOutputPath, OwnText("errRandom", kRandomFailed));
  return ReportError(failed.path.empty() ? m_strOutputPath : failed.path, failed.message);
}

std::string CBuildThread::SystemText(uint32_t code) const {
  // The program's own text by its name, else the system's in the language
  // the language file names ("sysLocale").
  if (const char* name = Win32ErrorMessageName(code)) return OwnText(name, Win32ErrorText(code));
  return Win32ErrorTextIn(code, Msg("sysLocale"));
}

std::string CBuildThread::Worded(const Status& failed) const {
  // A failure that is only the system's text: that text in the language.
  if (failed.textName.empty())
    return failed.message == Win32ErrorText(failed.error) ? SystemText(failed.error) : failed.message;
  std::string text = Msg(failed.textName.c_str());
  if (text.empty()) return failed.message;
  if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, failed.textArg);
  return text + ": " + SystemText(failed.error);
}

bool CBuildThread::ReportFailure(const Status& failed) { return ReportError(failed.path, Worded(failed)); }

bool CBuildThread::ReportError(const std::string& path, const std::string& text) {
  m_strErrorPath = path;
  m_strErrorText = text;
  Send("\r\n" + Msg("file") + ": ");
  Send(path);
  Send("\r\n" + Msg("error") + ": ");
  Send(text + "\r\n");
  return false;
}

void CBuildThread::Discard() {
  m_pWriter.reset();
  m_output.Discard();
}

}  // namespace qorv
