/*
 * Reads a project file into trimmed, non-empty lines and writes lines back as CR LF text. Reading
 * opens the path without blocking, refuses anything that is not a regular file or is over
 * kMaxProjectFileBytes, and feeds each 64 KiB read through LineSplitter until end of file or a
 * zero byte. Writing builds the whole content in memory first. It tries WriteFileAtomically, and
 * falls back to RewriteInPlace only when that fails and the path already holds a regular file.
 */
#include "package/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "package/display_path.h"
#include "platform/atomic_file.h"
#include "platform/system_text.h"
#include "platform/unicode.h"

namespace qorv {
namespace {


void SetError(std::string* error, const std::string& text) {
  // A null error means the caller wants no text, so failures are then silent apart from the return
  // value.
  if (error) *error = text;
}

// Splits bytes into trimmed, non-empty lines as they arrive.
class LineSplitter {
 public:
  // Returns false once a zero byte has ended the content.
  bool Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      // Returning false makes the reader stop reading. The partial line held so far is still kept,
      // because Finish flushes it.
      if (c == '\0') return false;
      // CR LF flushes twice, and the second flush sees an empty line that Flush drops, so "a\r\nb"
      // gives "a" and "b".
      if (c == '\r' || c == '\n') {
        Flush();
      } else {
        m_line += c;
      }
    }
    return true;
  }
  std::vector<std::string> Finish() {
    Flush();
    return std::move(m_lines);
  }

 private:
  void Flush() {
    std::string line = TrimWhiteSpace(m_line);
    if (!line.empty()) m_lines.push_back(std::move(line));
    m_line.clear();
  }
  std::string m_line;
  std::vector<std::string> m_lines;
};

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // A write interrupted by a signal is retried; any other error fails the whole write.
      if (errno == EINTR) continue;
      return false;
    }
    // A short write advances by what was written, and the loop sends the rest.
    done += size_t(n);
  }
  return true;
}

// Overwrites an existing file with content that is complete in memory, for
// when no file can be made beside it (a folder that takes no new file, or a
// sticky folder that refuses the rename). Returns 0 or the errno.
int RewriteInPlace(const std::string& path, const std::string& content) {
  // The open has no O_TRUNC, so the old bytes stay until the new content is fully written. The
  // later ftruncate then cuts away any old tail longer than the new content.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st{};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (!WriteAll(fd, content) || ::ftruncate(fd, off_t(content.size())) != 0 || ::fsync(fd) != 0) {
    err = errno;
  }
  // A close failure is reported only when no earlier step failed, so the first errno wins.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

std::string TrimWhiteSpace(std::string_view text) { return std::string(TrimAsciiSpace(text)); }

std::vector<std::string> ReadProjectFile(const std::string& path, std::string* error) {
  const std::string what = "Cannot read project file \"" + DisplayPath(path) + "\": ";
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A missing file or missing folder counts as no lines with no error; every other open failure
    // is reported.
    if (errno != ENOENT && errno != ENOTDIR) SetError(error, what + SystemText(errno));
    return {};
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    SetError(error, what + SystemText(errno));
    ::close(fd);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(error, what + "it is not a regular file");
    ::close(fd);
    return {};
  }
  // The limit is shown in MiB, so 16 << 20 shifted right by 20 reads as 16.
  const std::string tooLarge = what + "it is larger than " + std::to_string(kMaxProjectFileBytes >> 20) + " MiB";
  if (uint64_t(st.st_size) > kMaxProjectFileBytes) {
    SetError(error, tooLarge);
    ::close(fd);
    return {};
  }

  LineSplitter splitter;
  char buffer[65536];
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, what + SystemText(errno));
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    total += uint64_t(n);
    // The total is counted across reads, so a file that grows past the limit after fstat is still
    // refused.
    if (total > kMaxProjectFileBytes) {  // grew while being read
      SetError(error, tooLarge);
      ::close(fd);
      return {};
    }
    if (!splitter.Feed(buffer, size_t(n))) break;
  }
  ::close(fd);
  // Finish keeps a last line that has no line break after it.
  return splitter.Finish();
}

bool WriteProjectFile(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
  const std::string what = "Cannot write project file \"" + DisplayPath(path) + "\": ";
  std::string content;
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      SetError(error, what + "the line \"" + DisplayPath(line) + "\" holds a line break");
      return false;
    }
    content += line;
    content += "\r\n";
  }

  const Status status =
      WriteFileAtomically(path, [&content](CFile& file) { file.Write(content.data(), content.size()); });
  if (!status) {
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // When the in-place rewrite also fails, the reported reason is the atomic write's message, not
    // the rewrite's errno.
    if (exists && RewriteInPlace(path, content) == 0) {
      return true;
    }
    SetError(error, what + status.message);
    return false;
  }
  return true;
}

}  // namespace qorv
