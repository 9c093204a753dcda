#include "package/read/package_extractor.h"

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

#include "package/read/extract_staging.h"
#include "package/format/package_format.h"
#include "package/format/exception_door.h"
#include "package/read/package_reader.h"
#include "package/read/package_verifier.h"
#include "package/names/display_path.h"
#include "package/names/name_characters.h"
#include "package/names/path_length.h"
#include "package/read/folder_walk.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr size_t kMaxNamePart = 255;  // NAME_MAX of Linux file systems

}  // namespace

Result<std::string> SafeRelativePath(const std::u16string& recordName) {
  const std::string name = Utf16ToUtf8(recordName);
  auto refuse = [&](const std::string& reason) {
    return Status::Failure({}, kErrorInvalidName, "refusing \"" + DisplayPath(name) + "\": " + reason);
  };
  if (name.size() < 2 || name[0] != '\\') return refuse("it is not a relative name after one backslash");
  if (const std::optional<std::string> tooLong = PathTooLong(std::string_view(name).substr(1))) {
    return Status::Failure({}, kErrorFilenameTooLong, "refusing a name: " + *tooLong);
  }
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

// One selected file's bytes, written on a worker into the staging folder
// while its block is checked; closed with its time once the block checked out.
class StagedFile final : public IBlockOutput {
 public:
  StagedFile(const CExtractStaging& staging, uint64_t number, std::string shown, double modified,
             std::atomic<uint64_t>& written, uint64_t limit, const CPackageReader& reader)
      : m_staging(staging), m_number(number), m_shown(std::move(shown)), m_modified(modified),
        m_written(written), m_limit(limit), m_reader(reader) {}
  ~StagedFile() override { m_file.Abort(); }

  Status Put(const uint8_t* data, size_t count) override {
    if ((m_written += count) > m_limit) return m_reader.Damaged("the package writes more than its records say");
    if (Status opened = Open(); !opened) return opened;
    if (Status wrote = m_file.Write(data, count); !wrote) return wrote;
    if ((m_unstarted += count) >= kWriteBackEvery) StartWriteBack();
    return Status::Success();
  }

  Status Finish() override {
    if (Status opened = Open(); !opened) return opened;
    const struct timespec times[2] = {{UnixFromPackageTime(m_modified), 0}, {UnixFromPackageTime(m_modified), 0}};
    if (::futimens(m_file.Handle(), times) != 0) return Status::FromError(m_shown, Win32ErrorFromErrno(errno));
    return m_file.Close();
  }

 private:
  Status Open() {
    if (m_file.IsOpen()) return Status::Success();
    Result<UniqueFd> made = m_staging.NewFile(m_number, m_shown);
    if (!made) return made.error();
    m_file.Adopt(made->Release(), m_shown);
    return Status::Success();
  }

  // A big file's bytes start on their way to the disk while the rest is
  // decoded, so the sync before success waits for little more than its
  // last part. Only a hint: a file system without it just flushes later.
  static constexpr uint64_t kWriteBackEvery = 8u << 20;
  void StartWriteBack() {
    (void)::sync_file_range(m_file.Handle(), off_t(m_started), off_t(m_unstarted), SYNC_FILE_RANGE_WRITE);
    m_started += m_unstarted;
    m_unstarted = 0;
  }

  const CExtractStaging& m_staging;
  uint64_t m_number;
  std::string m_shown;
  double m_modified;
  std::atomic<uint64_t>& m_written;
  uint64_t m_limit;
  const CPackageReader& m_reader;
  CFile m_file;
  uint64_t m_started = 0;    // bytes whose write-back was started
  uint64_t m_unstarted = 0;  // bytes written after those
};

// Checks the whole package as verify does, on several workers, each
// selected file's bytes going to the staging folder as its block is
// decoded: every block is decoded once, and nothing is in place yet.
Status CheckAndStage(const std::string& package, const CPackageReader& reader, const CExtractStaging& staging,
                     const std::string& targetDir, const ExtractOptions& options) {
  std::atomic<uint64_t> written{0};
  VerifyOptions verify;
  verify.stop = options.stopRequested;
  verify.onDecoded = options.onDecoded;
  verify.jobs = options.jobs;
  verify.identifier = false;
  verify.output = [&](const PackageRecord& rec, uint64_t n) -> Result<std::shared_ptr<IBlockOutput>> {
    const Result<std::string> rel = SafeRelativePath(rec.name);
    if (!rel) return Refused(reader, rel.error());
    if (options.wanted && !options.wanted(*rel)) return std::shared_ptr<IBlockOutput>();
    return std::shared_ptr<IBlockOutput>(
        std::make_shared<StagedFile>(staging, n, targetDir + "/" + *rel, rec.modified, written, options.totalLimit, reader));
  };
  return VerifyPackage(package, verify).status;
}

// Puts the staged files into place in index order, making each folder once
// as the walk goes (walked as in CheckDestination).
Result<ExtractSummary> PlaceRecords(CPackageReader& reader, int rootFd, const std::string& targetDir,
                                    const CExtractStaging& staging, const ExtractOptions& options) {
  ExtractSummary summary;
  CFolderWalk walk(rootFd, targetDir, true);
  std::vector<std::string_view> parts;
  CExtractStaging::Placing how;
  how.replaceExisting = options.replaceExisting;
  how.syncEachFile = options.syncEachFile;
  how.packageDevice = dev_t(reader.Device());
  how.packageInode = ino_t(reader.Inode());
  uint64_t fileNumber = 0;
  const Status placed = EachRecord(reader, options, [&](const PackageRecord& rec) {
    const uint64_t n = rec.folder ? 0 : fileNumber++;
    const Result<std::string> relative = SafeRelativePath(rec.name);
    if (!relative) return Refused(reader, relative.error());
    const std::string& rel = *relative;
    if (options.wanted && !options.wanted(rel)) return Status::Success();
    SplitParts(rel, parts);
    if (options.onEntry) options.onEntry(rel);
    if (rec.folder) {
      if (const Result<int> made = walk.Enter(parts, parts.size()); !made) return made.error();
      ++summary.folders;
      return Status::Success();
    }
    const Result<int> folder = walk.Enter(parts, parts.size() - 1);
    if (!folder) return folder.error();
    if (Status put = staging.Place(n, *folder, std::string(parts.back()), targetDir + "/" + rel, how); !put) return put;
    ++summary.files;
    return Status::Success();
  });
  if (!placed) return placed;
  return summary;
}

Result<ExtractSummary> Extract(const std::string& package, const std::string& targetDir, ExtractOptions options) {
  Result<CPackageReader> opened = CPackageReader::Open(package);
  if (!opened) return opened.error();
  CPackageReader& reader = *opened;
  // Nothing is written from a package whose names are wrong.
  const Result<uint64_t> recorded = CheckRecords(reader, options);
  if (!recorded) return recorded.error();
  options.totalLimit = std::min(options.totalLimit, *recorded);

  std::error_code ec;
  const bool targetExisted = std::filesystem::exists(targetDir, ec);
  std::filesystem::create_directories(targetDir, ec);
  if (ec) return Status::Failure(targetDir, Win32ErrorFromErrno(ec.value()), ec.message());
  UniqueFd root(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.IsOpen()) return Status::FromErrno(targetDir, errno);
  if (Status clear = CheckDestination(reader, root.Get(), targetDir, options); !clear) return clear;
  CExtractStaging staging;
  if (Status made = staging.Create(root.Get(), targetDir); !made) return made;
  if (Status checked = CheckAndStage(package, reader, staging, targetDir, options); !checked) {
    staging.Remove();
    // A target made for a package that failed goes too (when still empty).
    if (!targetExisted) ::rmdir(targetDir.c_str());
    return checked;
  }
  const Result<ExtractSummary> summary = PlaceRecords(reader, root.Get(), targetDir, staging, options);
  staging.Remove();
  if (!summary) return summary;
  // Every file written above is on disk before success is reported: one
  // sync of the file system instead of two per file.
  if (!options.syncEachFile && ::syncfs(root.Get()) != 0) return Status::FromErrno(targetDir, errno);
  return summary;
}

}  // namespace

Result<ExtractSummary> ExtractPackage(const std::string& package, const std::string& targetDir, ExtractOptions options) {
  // One of the three doors of the package code: what still throws from
  // inside the extraction (an allocation that fails) ends here.
  std::optional<Result<ExtractSummary>> extracted;
  Status failed = RunAtDoor(package, [&] {
    extracted.emplace(Extract(package, targetDir, std::move(options)));
    return Status::Success();
  });
  if (!failed) return failed;
  return std::move(*extracted);
}

}  // namespace qorv
