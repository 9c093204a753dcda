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
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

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

[[noreturn]] void ThrowErrno(const std::string& path) {
  const uint32_t code = Win32ErrorFromErrno(errno);
  throw CFileException(path, code, Win32ErrorText(code));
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
int OpenFolders(int rootFd, const std::vector<std::string>& parts, size_t count, const std::string& target) {
  int fd = ::dup(rootFd);
  std::string path = target;
  for (size_t i = 0; i < count; ++i) {
    path += "/" + parts[i];
    if (::mkdirat(fd, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
      ::close(fd);
      ThrowErrno(path);
    }
    const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) ThrowErrno(path);
    fd = next;
  }
  return fd;
}

}  // namespace

std::string SafeRelativePath(const std::u16string& recordName, std::string* why) {
  const std::string name = Utf16ToUtf8(recordName);
  auto refuse = [&](const std::string& reason) {
    if (why) *why = "refusing \"" + DisplayPath(name) + "\": " + reason;
    return std::string();
  };
  if (name.size() < 2 || name[0] != '\\') return refuse("it is not a relative name after one backslash");
  std::string rel = name.substr(1);
  if (rel.find('/') != std::string::npos) return refuse("it holds a '/'");
  // The same names a build refuses: control characters would fake lines or
  // send terminal escapes wherever a name is shown. A colon is an ordinary
  // character of a Linux name, so "\c:notes.txt" is written as built.
  for (const char c : rel) {
    if ((unsigned char)c < 0x20 || c == 0x7F) return refuse("it holds a control character");
  }
  for (char& c : rel)
    if (c == '\\') c = '/';
  for (const std::string& part : SplitComponents(rel)) {
    if (part.empty()) return refuse("it is an absolute path or has an empty component");
    if (part == "." || part == "..") return refuse("it has a \"" + part + "\" component");
  }
  return rel;
}

namespace {

// What the index promises before anything is written: every name safe, and
// the total of the recorded sizes, which caps what extraction may write.
uint64_t CheckRecords(CPackageReader& reader) {
  uint64_t total = 0;
  reader.ForEachRecord([&](const PackageRecord& rec) {
    std::string why;
    if (SafeRelativePath(rec.name, &why).empty()) throw PackageError(why);
    if (!rec.folder) total += rec.size;
    return true;
  });
  return total;
}

// A record that would replace the package being read stops the extraction
// before anything is written, not when it is reached.
void RefuseReplacingThePackage(CPackageReader& reader, int rootFd, const std::string& targetDir,
                               const ExtractOptions& options) {
  reader.ForEachRecord([&](const PackageRecord& rec) {
    if (rec.folder) return true;
    const std::string rel = SafeRelativePath(rec.name, nullptr);
    if (options.wanted && !options.wanted(rel)) return true;
    struct stat existing{};
    if (::fstatat(rootFd, rel.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == reader.Device() &&
        existing.st_ino == reader.Inode()) {
      throw PackageError("refusing to replace \"" + DisplayPath(targetDir + "/" + rel) +
                         "\": it is the package being read");
    }
    return true;
  });
}

// Writes one file through a new temporary file beside it, renamed into place
// once complete: an existing file there (or a hard link to one outside) is
// replaced, never written through, and a failure leaves it as it was.
class FileExtraction {
 public:
  FileExtraction(CPackageReader& reader, const ExtractOptions& options) : m_reader(reader), m_options(options) {}

  void Extract(const PackageRecord& rec, int dirFd, const std::string& leaf, const std::string& fullPath) {
    struct stat existing{};
    if (::fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == m_reader.Device() &&
        existing.st_ino == m_reader.Inode()) {
      throw PackageError("refusing to replace \"" + DisplayPath(fullPath) + "\": it is the package being read");
    }
    if (rec.offset != m_expectedOffset) {
      throw PackageError("the block of \"" + DisplayPath(fullPath) + "\" does not follow the previous block");
    }
    CAtomicFile out;
    if (const Status opened = out.OpenAt(dirFd, leaf, fullPath); !opened) {
      throw CFileException(opened.path, opened.error, opened.message);
    }
    const BlockInfo block = m_reader.ReadBlock(rec.offset, rec.size, [&](const uint8_t* p, size_t n) {
      m_written += n;
      if (m_written > m_options.totalLimit) throw PackageError("the package writes more than its records say");
      if (m_options.stopRequested && m_options.stopRequested()) throw PackageError("stopped");
      out.File().Write(p, n);
    });
    if (block.plainSize != rec.size) {
      throw PackageError("\"" + DisplayPath(fullPath) + "\" holds " + std::to_string(block.plainSize) +
                         " bytes, its record says " + std::to_string(rec.size));
    }
    m_expectedOffset += block.blockLength;
    const struct timespec times[2] = {{UnixFromPackageTime(rec.modified), 0}, {UnixFromPackageTime(rec.modified), 0}};
    if (::futimens(out.File().Handle(), times) != 0) ThrowErrno(fullPath);
    if (const Status committed = out.Commit(); !committed) {
      throw CFileException(committed.path, committed.error, committed.message);
    }
  }

  void SetFirstOffset(uint64_t offset) { m_expectedOffset = offset; }

 private:
  CPackageReader& m_reader;
  const ExtractOptions& m_options;
  uint64_t m_expectedOffset = 0;
  uint64_t m_written = 0;
};

}  // namespace

ExtractSummary ExtractPackage(const std::string& package, const std::string& targetDir, ExtractOptions options) {
  CPackageReader reader(package);
  // Nothing is written from a package whose names or layout are wrong.
  const uint64_t recorded = CheckRecords(reader);
  options.totalLimit = std::min(options.totalLimit, recorded);
  if (const VerifyResult verified = VerifyPackage(package); !verified.ok) throw PackageError(verified.problem);

  std::error_code ec;
  std::filesystem::create_directories(targetDir, ec);
  if (ec) throw CFileException(targetDir, Win32ErrorFromErrno(ec.value()), ec.message());
  Fd root(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) ThrowErrno(targetDir);
  RefuseReplacingThePackage(reader, root.fd, targetDir, options);

  ExtractSummary summary;
  FileExtraction files(reader, options);
  files.SetFirstOffset(uint64_t(reader.PrefixLength()) + kSaltSize);
  bool skipped = false;
  reader.ForEachRecord([&](const PackageRecord& rec) {
    std::string why;
    const std::string rel = SafeRelativePath(rec.name, &why);
    if (rel.empty()) throw PackageError(why);
    if (options.wanted && !options.wanted(rel)) {
      skipped = true;
      return true;
    }
    const std::vector<std::string> parts = SplitComponents(rel);
    if (options.onEntry) options.onEntry(rel);
    if (rec.folder) {
      Fd dir(OpenFolders(root.fd, parts, parts.size(), targetDir));
      ++summary.folders;
      return true;
    }
    if (rec.size >> 32) throw PackageError("\"" + rel + "\" records a size of 4 GiB or more");
    Fd dir(OpenFolders(root.fd, parts, parts.size() - 1, targetDir));
    // After records left out, the next block starts where this one says:
    // the layout was verified as a whole above.
    if (skipped) files.SetFirstOffset(rec.offset);
    skipped = false;
    files.Extract(rec, dir.fd, parts.back(), targetDir + "/" + rel);
    ++summary.files;
    return true;
  });
  return summary;
}

}  // namespace qorv
