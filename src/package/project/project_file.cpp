/*
 * Reads and writes the project file as a list of setting lines. ReadProjectFile opens the file
 * without blocking and checks that it is a regular file within kMaxProjectFileBytes. It then
 * streams 64 KiB chunks through LineSplitter, which trims each line, drops empty ones and stops at
 * the first zero byte. WriteProjectFile joins the lines with CR LF and hands the whole text to
 * WriteFileAtomically.
 */
#include "package/project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "package/names/display_path.h"
#include "platform/atomic_file.h"
#include "platform/fd.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Splits bytes into trimmed, non-empty lines as they arrive.
class LineSplitter {
 public:
  // Returns false once a zero byte has ended the content.
  bool Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      // The partial line stays in m_line, so the caller's Finish still keeps the text before the
      // zero byte.
      if (c == '\0') return false;
      if (c == '\r' || c == '\n') {
        // CR LF leaves an empty line between the two bytes, which Flush drops, so CR LF, a lone CR
        // and a lone LF each end exactly one line.
        Flush();
      } else {
        m_line += c;
      }
    }
    return true;
  }
  std::vector<std::string> Finish() {
    // Keeps a last line that had no line break after it.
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

}  // namespace

std::string TrimWhiteSpace(std::string_view text) { return std::string(TrimAsciiSpace(text)); }

Result<std::vector<std::string>> ReadProjectFile(const std::string& path) {
  const std::string what = "Cannot read project file \"" + DisplayPath(path) + "\"";
  const auto failure = [&](uint32_t error, const std::string& why) {
    return Status::Failure(path, error, what + ": " + why);
  };
  const auto systemFailure = [&](int err) { return Status::FromError(path, Win32ErrorFromErrno(err), what); };
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsOpen()) {
    // A missing file, or a path through something that is not a folder, means no project file yet:
    // no lines and no error.
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>();
    return systemFailure(errno);
  }
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0) return systemFailure(errno);
  if (!S_ISREG(st.st_mode)) return failure(kErrorOpenFailed, "it is not a regular file");
  // Whole MiB: 16u << 20 shifted right by 20 reads "16 MiB".
  const std::string tooLarge = "it is larger than " + std::to_string(kMaxProjectFileBytes >> 20) + " MiB";
  if (uint64_t(st.st_size) > kMaxProjectFileBytes) return failure(kErrorNotSupported, tooLarge);

  LineSplitter splitter;
  char buffer[65536];
  uint64_t total = 0;
  for (;;) {
    // ReadFull leaves the failed read's errno, which the message words.
    const Result<size_t> n = ReadFull(fd.Get(), buffer, sizeof buffer, path);
    if (!n) return systemFailure(errno);
    total += *n;
    if (total > kMaxProjectFileBytes) return failure(kErrorNotSupported, tooLarge);  // grew while being read
    // A full buffer loops again, so a file of exactly 65536 bytes takes a second read returning 0
    // before the loop ends.
    if (!splitter.Feed(buffer, *n) || *n < sizeof buffer) break;  // a zero byte, or the end of the file
  }
  return splitter.Finish();
}

Status WriteProjectFile(const std::string& path, const std::vector<std::string>& lines) {
  const std::string what = "Cannot write project file \"" + DisplayPath(path) + "\": ";
  std::string content;
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      return Status::Failure(path, kErrorInvalidParameter,
                             what + "the line \"" + DisplayPath(line) + "\" holds a line break");
    }
    content += line;
    content += "\r\n";
  }
  Status status = WriteFileAtomically(
      path, [&content](CFile& file) { return file.Write(content.data(), content.size()); },
      ReplacePolicy::RewriteInPlace);
  // Prefixes the atomic writer's own reason with which project file failed.
  if (!status) status.message = what + status.message;
  return status;
}

}  // namespace qorv
