#include "package/package_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <filesystem>
#include <vector>

#include "package/block_jobs.h"
#include "package/package_format.h"
#include "package/package_reader.h"
#include "package/package_verifier.h"
#include "package/display_path.h"
#include "package/name_characters.h"
#include "package/folder_walk.h"
#include "platform/atomic_file.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr size_t kMaxNamePart = 255;  // NAME_MAX of Linux file systems

// The failure of a system call on path, in the words of the system.
Status ErrnoFailure(const std::string& path) {
  const uint32_t code = Win32ErrorFromErrno(errno);
  return Status::Failure(path, code, Win32ErrorText(code));
}

}  // namespace

Result<std::string> SafeRelativePath(const std::u16string& recordName) {
  const std::string name = Utf16ToUtf8(recordName);
  auto refuse = [&](const std::string& reason) {
    return Status::Failure({}, kErrorInvalidName, "refusing \"" + DisplayPath(name) + "\": " + reason);
  };
  if (name.size() < 2 || name[0] != '\\') return refuse("it is not a relative name after one backslash");
  std::string rel = name.substr(1);
  if (rel.find('/') != std::string::npos) return refuse("it holds a '/'");
  // The same names a build refuses: control characters (C0, DEL, C1) would
  // fake lines or send terminal escapes wherever a name is shown. A colon is
  // an ordinary character of a Linux name, so "\c:notes.txt" is written as
  // built.
  if (HoldsControlCharacter(rel)) return refuse("it holds a control character");
  for (char& c : rel)
    if (c == '\\') c = '/';
  for (size_t start = 0; start <= rel.size();) {
    const size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part(rel.data() + start, end - start);
    if (part.empty()) return refuse("it is an absolute path or has an empty component");
    if (part == "." || part == "..") return refuse("it has a \"" + std::string(part) + "\" component");
    // Linux refuses longer names; found here, before anything is written.
    if (part.size() > kMaxNamePart) return refuse("a part of it is longer than 255 bytes");
    start = end + 1;
  }
  return rel;
}

namespace {

// An unsafe name as a failure of the package that holds it.
Status Refused(const CPackageReader& reader, const Status& why) { return Status::Failure(reader.Path(), why.error, why.message); }

Status Stopped(const CPackageReader& reader) { return Status::Failure(reader.Path(), 0, "stopped"); }

bool StopRequested(const ExtractOptions& options) { return options.stopRequested && options.stopRequested(); }

// Runs visit over the records, asking for a stop before each; the first
// failure it returns stops the walk and is the answer, else whatever
// stopped the reading.
Status EachRecord(CPackageReader& reader, const ExtractOptions& options,
                  const std::function<Status(const PackageRecord&)>& visit) {
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    problem = StopRequested(options) ? Stopped(reader) : visit(rec);
    return problem.ok();
  });
  return problem.ok() ? walked : problem;
}

// What the index promises before anything is written: every name safe, and
// the total of the recorded sizes, which caps what extraction may write.
Result<uint64_t> CheckRecords(CPackageReader& reader, const ExtractOptions& options) {
  uint64_t total = 0;
  const Status checked = EachRecord(reader, options, [&](const PackageRecord& rec) {
    if (const Result<std::string> rel = SafeRelativePath(rec.name); !rel) return Refused(reader, rel.error());
    if (!rec.folder) total += rec.size;
    return Status::Success();
  });
  if (!checked) return checked;
  return total;
}

// What stands in the way below the target, found before anything is
// written by walking the folders as the writer will (no link followed): a
// link or a file where a folder goes, a folder where a file goes and the
// package being read fail the extraction; an existing file does unless
// existing files are replaced, and each is handed to onExisting as found,
// so memory stays flat however many there are.
Status CheckDestination(CPackageReader& reader, int rootFd, const std::string& targetDir,
                        const ExtractOptions& options) {
  CFolderWalk walk(rootFd, targetDir, false);
  std::vector<std::string_view> parts;
  uint64_t existing = 0;
  const Status walked = EachRecord(reader, options, [&](const PackageRecord& rec) {
    const Result<std::string> rel = SafeRelativePath(rec.name);
    if (!rel) return Refused(reader, rel.error());
    if (options.wanted && !options.wanted(*rel)) return Status::Success();
    SplitParts(*rel, parts);
    const Result<int> folder = walk.Enter(parts, rec.folder ? parts.size() : parts.size() - 1);
    if (!folder) return folder.error();
    struct stat st{};
    if (rec.folder || *folder == CFolderWalk::kMissing ||
        ::fstatat(*folder, std::string(parts.back()).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Status::Success();
    }
    const std::string shown = targetDir + "/" + *rel;
    if (S_ISDIR(st.st_mode)) return Status::Failure(DisplayPath(shown), kErrorDirectory, "cannot be replaced: it is a folder");
    if (st.st_dev == reader.Device() && st.st_ino == reader.Inode()) {
      return reader.Damaged("refusing to replace \"" + DisplayPath(shown) + "\": it is the package being read");
    }
    if (!options.replaceExisting) {
      ++existing;
      if (options.onExisting) options.onExisting(shown);
    }
    return Status::Success();
  });
  if (!walked) return walked;
  if (existing > 0) {
    return Status::Failure(targetDir, kErrorFileExists,
                           existing == 1 ? "a file exists below it" : std::to_string(existing) + " files exist below it");
  }
  return Status::Success();
}

// One file to write: its block, where the next block starts, and the
// folder it goes in (a descriptor of its own, as the walk moves on).
struct FileJob {
  uint32_t offset = 0;
  uint64_t size = 0;
  double modified = 0;
  std::shared_ptr<UniqueFd> folder;
  std::string leaf, shown;
};

// Writes files on the workers, each through a new temporary file beside
// it, put into place once complete: an existing file there (or a hard link
// to one outside) is replaced, never written through, and a failure leaves
// it as it was.
class FileWriter {
 public:
  FileWriter(const CPackageReader& reader, const ExtractOptions& options, CSharedStop& stop, CBlockJobs& jobs)
      : m_reader(reader), m_options(options), m_stop(stop), m_jobs(jobs) {}

  Status Write(const FileJob& job, uint64_t next, uint64_t number) {
    CAtomicFile out;
    out.SetReplaceExisting(m_options.replaceExisting);
    if (Status opened = out.OpenAt(job.folder->Get(), job.leaf, job.shown); !opened) return opened;
    // A file that replaces one already there is flushed before the rename,
    // so a crash leaves the old file or the new, never an empty one; a new
    // file waits for the one sync at the end.
    out.SetSyncOnCommit(m_options.syncEachFile || out.TargetExisted());
    // Checked before: this guards against a package moved here since.
    if (out.TargetExisted() && out.TargetDevice() == m_reader.Device() && out.TargetInode() == m_reader.Inode()) {
      return m_reader.Damaged("refusing to replace \"" + DisplayPath(job.shown) + "\": it is the package being read");
    }
    const Result<BlockInfo> block = m_reader.ReadBlock(job.offset, next, job.size, [&](const uint8_t* p, size_t n) {
      if ((m_written += n) > m_options.totalLimit) return m_reader.Damaged("the package writes more than its records say");
      if (m_jobs.Abandoned(number) || m_stop.Requested()) return Stopped(m_reader);
      return out.File().Write(p, n);
    });
    if (!block) return block.error();
    if (block->plainSize != job.size) {
      return m_reader.Damaged("\"" + DisplayPath(job.shown) + "\" holds " + std::to_string(block->plainSize) +
                              " bytes, its record says " + std::to_string(job.size));
    }
    // Checked before as well: guards against a package changed since.
    if (job.offset + block->blockLength != next) {
      return m_reader.Damaged("the block of \"" + DisplayPath(job.shown) + "\" does not end where the next one starts");
    }
    const struct timespec times[2] = {{UnixFromPackageTime(job.modified), 0}, {UnixFromPackageTime(job.modified), 0}};
    if (::futimens(out.File().Handle(), times) != 0) return ErrnoFailure(job.shown);
    return out.Commit();
  }

 private:
  const CPackageReader& m_reader;
  const ExtractOptions& m_options;
  CSharedStop& m_stop;
  CBlockJobs& m_jobs;
  std::atomic<uint64_t> m_written{0};
};

// The folder a walk gives, as a descriptor the workers may keep: one per
// folder in a row, not one per file.
class FolderHandles {
 public:
  Result<std::shared_ptr<UniqueFd>> For(std::string_view folderRel, int walkFd) {
    if (m_current && folderRel == m_rel) return m_current;
    UniqueFd copy(::fcntl(walkFd, F_DUPFD_CLOEXEC, 0));
    if (!copy.IsOpen()) return ErrnoFailure(std::string(folderRel));
    m_current = std::make_shared<UniqueFd>(std::move(copy));
    m_rel = folderRel;
    return m_current;
  }

 private:
  std::shared_ptr<UniqueFd> m_current;
  std::string m_rel;
};

// Walks the index on this thread, making folders (each once, walked as in
// CheckDestination) and handing each selected file to the workers once the
// next record tells where its block must end.
Result<ExtractSummary> WriteRecords(CPackageReader& reader, int rootFd, const std::string& targetDir,
                                    const ExtractOptions& options) {
  ExtractSummary summary;
  CFolderWalk walk(rootFd, targetDir, true);
  std::vector<std::string_view> parts;
  CSharedStop stop(options.stopRequested);
  CBlockJobs jobs(options.jobs);
  FileWriter writer(reader, options, stop, jobs);
  FolderHandles folders;
  std::optional<FileJob> held;
  auto handOver = [&](uint64_t next) {
    if (!held) return;
    jobs.Submit([&writer, job = std::move(*held), next](uint64_t n) { return writer.Write(job, next, n); });
    held.reset();
  };
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    problem = [&]() -> Status {
      if (stop.Requested()) return Stopped(reader);
      const Result<std::string> relative = SafeRelativePath(rec.name);
      if (!relative) return Refused(reader, relative.error());
      const std::string& rel = *relative;
      if (!rec.folder) handOver(rec.offset);
      if (options.wanted && !options.wanted(rel)) return Status::Success();
      SplitParts(rel, parts);
      if (options.onEntry) options.onEntry(rel);
      if (rec.folder) {
        if (const Result<int> made = walk.Enter(parts, parts.size()); !made) return made.error();
        ++summary.folders;
        return Status::Success();
      }
      if (rec.size >> 32) return reader.Damaged("\"" + DisplayPath(rel) + "\" records a size of 4 GiB or more");
      const Result<int> folder = walk.Enter(parts, parts.size() - 1);
      if (!folder) return folder.error();
      const size_t slash = rel.rfind('/');
      Result<std::shared_ptr<UniqueFd>> handle = folders.For(std::string_view(rel).substr(0, slash == std::string::npos ? 0 : slash), *folder);
      if (!handle) return handle.error();
      held = FileJob{rec.offset, rec.size, rec.modified, std::move(*handle), std::string(parts.back()), targetDir + "/" + rel};
      ++summary.files;
      return Status::Success();
    }();
    return problem.ok();
  });
  if (problem.ok() && walked.ok()) handOver(reader.IndexOffset());
  if (stop.Requested()) jobs.CallOff();
  // A file handed over came earlier in the index than whatever ended the
  // walk, so its failure is the one to tell.
  if (Status files = jobs.Finish(); !files) return files;
  if (stop.Requested()) return Stopped(reader);
  if (!problem) return problem;
  if (!walked) return walked;
  return summary;
}

Result<ExtractSummary> Extract(const std::string& package, const std::string& targetDir, ExtractOptions options) {
  Result<CPackageReader> opened = CPackageReader::Open(package);
  if (!opened) return opened.error();
  CPackageReader& reader = *opened;
  // Nothing is written from a package whose names or layout are wrong.
  const Result<uint64_t> recorded = CheckRecords(reader, options);
  if (!recorded) return recorded.error();
  options.totalLimit = std::min(options.totalLimit, *recorded);
  VerifyOptions verify;
  verify.stop = options.stopRequested;
  verify.jobs = options.jobs;
  verify.identifier = false;
  if (const VerifyResult verified = VerifyPackage(package, verify); !verified.ok()) return verified.status;

  std::error_code ec;
  std::filesystem::create_directories(targetDir, ec);
  if (ec) return Status::Failure(targetDir, Win32ErrorFromErrno(ec.value()), ec.message());
  UniqueFd root(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.IsOpen()) return ErrnoFailure(targetDir);
  if (Status clear = CheckDestination(reader, root.Get(), targetDir, options); !clear) return clear;
  const Result<ExtractSummary> summary = WriteRecords(reader, root.Get(), targetDir, options);
  if (!summary) return summary;
  // Every file written above is on disk before success is reported: one
  // sync of the file system instead of two per file.
  if (!options.syncEachFile && ::syncfs(root.Get()) != 0) return ErrnoFailure(targetDir);
  return summary;
}

}  // namespace

Result<ExtractSummary> ExtractPackage(const std::string& package, const std::string& targetDir, ExtractOptions options) {
  // One of the three doors of the package code: what still throws from
  // inside the extraction (an allocation that fails) ends here.
  try {
    return Extract(package, targetDir, std::move(options));
  } catch (const std::exception& e) {
    return Status::Failure(package, 0, e.what());
  }
}

}  // namespace qorv
