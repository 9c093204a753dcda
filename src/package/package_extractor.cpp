#include "package/package_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "package/package_format.h"
#include "package/package_reader.h"
#include "package/package_verifier.h"
#include "package/display_path.h"
#include "package/name_characters.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr size_t kMaxNamePart = 255;  // NAME_MAX of Linux file systems

std::vector<std::string> SplitComponents(const std::string& rel) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find('/', start);
    parts.push_back(rel.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The failure of a system call on path, in the words of the system.
Status ErrnoFailure(const std::string& path) {
  const uint32_t code = Win32ErrorFromErrno(errno);
  return Status::Failure(path, code, Win32ErrorText(code));
}

// Holds a descriptor and closes it.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Opens (creating as needed) the folders of parts[0 .. count-1] below root,
// never following a link. Returns the descriptor of the innermost folder.
Result<int> OpenFolders(int rootFd, const std::vector<std::string>& parts, size_t count, const std::string& target) {
  int fd = ::dup(rootFd);
  if (fd < 0) return ErrnoFailure(target);
  std::string path = target;
  for (size_t i = 0; i < count; ++i) {
    path += "/" + parts[i];
    if (::mkdirat(fd, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
      const Status failed = ErrnoFailure(path);
      ::close(fd);
      return failed;
    }
    const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Status failed = next < 0 ? ErrnoFailure(path) : Status::Success();
    ::close(fd);
    if (!failed) return failed;
    fd = next;
  }
  return fd;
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
  for (const std::string& part : SplitComponents(rel)) {
    if (part.empty()) return refuse("it is an absolute path or has an empty component");
    if (part == "." || part == "..") return refuse("it has a \"" + part + "\" component");
    // Linux refuses longer names; found here, before anything is written.
    if (part.size() > kMaxNamePart) return refuse("a part of it is longer than 255 bytes");
  }
  return rel;
}

namespace {

// An unsafe name as a failure of the package that holds it.
Status Refused(const CPackageReader& reader, const Status& why) { return Status::Failure(reader.Path(), why.error, why.message); }

// Runs visit over the records; the first failure it returns stops the walk
// and is the answer, else whatever stopped the reading.
Status EachRecord(CPackageReader& reader, const std::function<Status(const PackageRecord&)>& visit) {
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    problem = visit(rec);
    return problem.ok();
  });
  return problem.ok() ? walked : problem;
}

// What the index promises before anything is written: every name safe, and
// the total of the recorded sizes, which caps what extraction may write.
Result<uint64_t> CheckRecords(CPackageReader& reader) {
  uint64_t total = 0;
  const Status checked = EachRecord(reader, [&](const PackageRecord& rec) {
    if (const Result<std::string> rel = SafeRelativePath(rec.name); !rel) return Refused(reader, rel.error());
    if (!rec.folder) total += rec.size;
    return Status::Success();
  });
  if (!checked) return checked;
  return total;
}

// A record that would replace the package being read stops the extraction
// before anything is written, not when it is reached.
Status RefuseReplacingThePackage(CPackageReader& reader, int rootFd, const std::string& targetDir,
                                 const ExtractOptions& options) {
  return EachRecord(reader, [&](const PackageRecord& rec) {
    if (rec.folder) return Status::Success();
    const Result<std::string> rel = SafeRelativePath(rec.name);
    if (!rel) return Refused(reader, rel.error());
    if (options.wanted && !options.wanted(*rel)) return Status::Success();
    struct stat existing{};
    if (::fstatat(rootFd, rel->c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == reader.Device() &&
        existing.st_ino == reader.Inode()) {
      return reader.Damaged("refusing to replace \"" + DisplayPath(targetDir + "/" + *rel) +
                            "\": it is the package being read");
    }
    return Status::Success();
  });
}

// Writes one file through a new temporary file beside it, renamed into place
// once complete: an existing file there (or a hard link to one outside) is
// replaced, never written through, and a failure leaves it as it was.
class FileExtraction {
 public:
  FileExtraction(CPackageReader& reader, const ExtractOptions& options) : m_reader(reader), m_options(options) {}

  Status Extract(const PackageRecord& rec, int dirFd, const std::string& leaf, const std::string& fullPath) {
    struct stat existing{};
    if (::fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == m_reader.Device() &&
        existing.st_ino == m_reader.Inode()) {
      return m_reader.Damaged("refusing to replace \"" + DisplayPath(fullPath) + "\": it is the package being read");
    }
    if (rec.offset != m_expectedOffset) {
      return m_reader.Damaged("the block of \"" + DisplayPath(fullPath) + "\" does not follow the previous block");
    }
    CAtomicFile out;
    if (Status opened = out.OpenAt(dirFd, leaf, fullPath); !opened) return opened;
    const Result<BlockInfo> block = m_reader.ReadBlock(rec.offset, rec.size, [&](const uint8_t* p, size_t n) {
      m_written += n;
      if (m_written > m_options.totalLimit) return m_reader.Damaged("the package writes more than its records say");
      if (m_options.stopRequested && m_options.stopRequested()) return Status::Failure(m_reader.Path(), 0, "stopped");
      return out.File().Write(p, n);
    });
    if (!block) return block.error();
    if (block->plainSize != rec.size) {
      return m_reader.Damaged("\"" + DisplayPath(fullPath) + "\" holds " + std::to_string(block->plainSize) +
                              " bytes, its record says " + std::to_string(rec.size));
    }
    m_expectedOffset += block->blockLength;
    const struct timespec times[2] = {{UnixFromPackageTime(rec.modified), 0}, {UnixFromPackageTime(rec.modified), 0}};
    if (::futimens(out.File().Handle(), times) != 0) return ErrnoFailure(fullPath);
    return out.Commit();
  }

  void SetFirstOffset(uint64_t offset) { m_expectedOffset = offset; }

 private:
  CPackageReader& m_reader;
  const ExtractOptions& m_options;
  uint64_t m_expectedOffset = 0;
  uint64_t m_written = 0;
};

Result<ExtractSummary> Extract(const std::string& package, const std::string& targetDir, ExtractOptions options) {
  Result<CPackageReader> opened = CPackageReader::Open(package);
  if (!opened) return opened.error();
  CPackageReader& reader = *opened;
  // Nothing is written from a package whose names or layout are wrong.
  const Result<uint64_t> recorded = CheckRecords(reader);
  if (!recorded) return recorded.error();
  options.totalLimit = std::min(options.totalLimit, *recorded);
  if (const VerifyResult verified = VerifyPackage(package); !verified.ok()) return verified.status;

  std::error_code ec;
  std::filesystem::create_directories(targetDir, ec);
  if (ec) return Status::Failure(targetDir, Win32ErrorFromErrno(ec.value()), ec.message());
  Fd root(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return ErrnoFailure(targetDir);
  if (Status safe = RefuseReplacingThePackage(reader, root.fd, targetDir, options); !safe) return safe;

  ExtractSummary summary;
  FileExtraction files(reader, options);
  files.SetFirstOffset(uint64_t(reader.PrefixLength()) + kSaltSize);
  bool skipped = false;
  const Status written = EachRecord(reader, [&](const PackageRecord& rec) {
    const Result<std::string> relative = SafeRelativePath(rec.name);
    if (!relative) return Refused(reader, relative.error());
    const std::string& rel = *relative;
    if (options.wanted && !options.wanted(rel)) {
      skipped = true;
      return Status::Success();
    }
    const std::vector<std::string> parts = SplitComponents(rel);
    if (options.onEntry) options.onEntry(rel);
    if (rec.folder) {
      const Result<int> made = OpenFolders(root.fd, parts, parts.size(), targetDir);
      if (!made) return made.error();
      Fd dir(*made);
      ++summary.folders;
      return Status::Success();
    }
    if (rec.size >> 32) return reader.Damaged("\"" + rel + "\" records a size of 4 GiB or more");
    const Result<int> folder = OpenFolders(root.fd, parts, parts.size() - 1, targetDir);
    if (!folder) return folder.error();
    Fd dir(*folder);
    // After records left out, the next block starts where this one says:
    // the layout was verified as a whole above.
    if (skipped) files.SetFirstOffset(rec.offset);
    skipped = false;
    if (Status done = files.Extract(rec, dir.fd, parts.back(), targetDir + "/" + rel); !done) return done;
    ++summary.files;
    return Status::Success();
  });
  if (!written) return written;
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
