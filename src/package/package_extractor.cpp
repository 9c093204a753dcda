#include "package/package_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "package/package_format.h"
#include "package/package_reader.h"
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
    if (why) *why = "refusing \"" + name + "\": " + reason;
    return std::string();
  };
  if (name.size() < 2 || name[0] != '\\') return refuse("it is not a relative name after one backslash");
  std::string rel = name.substr(1);
  if (rel.find('/') != std::string::npos) return refuse("it holds a '/'");
  if (rel.find('\0') != std::string::npos) return refuse("it holds a NUL character");
  if (rel.size() >= 2 && rel[1] == ':') return refuse("it names a drive");
  for (char& c : rel)
    if (c == '\\') c = '/';
  for (const std::string& part : SplitComponents(rel)) {
    if (part.empty()) return refuse("it is an absolute path or has an empty component");
    if (part == "." || part == "..") return refuse("it has a \"" + part + "\" component");
  }
  return rel;
}

ExtractSummary ExtractPackage(const std::string& package, const std::string& targetDir,
                              const std::function<void(const std::string&)>& onEntry,
                              const std::function<bool(const std::string&)>& wanted) {
  CPackageReader reader(package);
  std::error_code ec;
  std::filesystem::create_directories(targetDir, ec);
  if (ec) throw CFileException(targetDir, Win32ErrorFromErrno(ec.value()), ec.message());
  Fd root(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) ThrowErrno(targetDir);

  ExtractSummary summary;
  reader.ForEachRecord([&](const PackageRecord& rec) {
    std::string why;
    const std::string rel = SafeRelativePath(rec.name, &why);
    if (rel.empty()) throw PackageError(why);
    if (wanted && !wanted(rel)) return true;
    const std::vector<std::string> parts = SplitComponents(rel);
    if (onEntry) onEntry(rel);
    if (rec.folder) {
      Fd dir(OpenFolders(root.fd, parts, parts.size(), targetDir));
      ++summary.folders;
      return true;
    }
    if (rec.size >> 32) throw PackageError("\"" + rel + "\" records a size of 4 GiB or more");
    Fd dir(OpenFolders(root.fd, parts, parts.size() - 1, targetDir));
    const std::string fullPath = targetDir + "/" + rel;
    const std::string& leaf = parts.back();
    const int fd = ::openat(dir.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) ThrowErrno(fullPath);
    CFile out;
    out.Adopt(fd, fullPath);
    try {
      const BlockInfo block = reader.ReadBlock(rec.offset, rec.size, [&](const uint8_t* p, size_t n) { out.Write(p, n); });
      if (block.plainSize != rec.size) {
        throw PackageError("\"" + rel + "\" holds " + std::to_string(block.plainSize) + " bytes, its record says " +
                           std::to_string(rec.size));
      }
      const struct timespec times[2] = {{UnixFromPackageTime(rec.modified), 0}, {UnixFromPackageTime(rec.modified), 0}};
      if (::futimens(out.Handle(), times) != 0) ThrowErrno(fullPath);
      out.Close();
    } catch (...) {
      out.Abort();
      ::unlinkat(dir.fd, leaf.c_str(), 0);
      throw;
    }
    ++summary.files;
    return true;
  });
  return summary;
}

}  // namespace qorv
