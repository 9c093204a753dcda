/*
 * Derives a 32-byte build seed by hashing the package kind, the startup page, the stub and each
 * checked row's name, size, time and content digest. It then turns that seed into a repeatable
 * byte source for CPackageWriter, and reads SOURCE_DATE_EPOCH for the time clamp. Every hash goes
 * through the small Sha256 wrapper over OpenSSL's EVP interface.
 */
#include "package/build/reproducible_build.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "package/build/source_file.h"
#include "platform/file.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

class Sha256 {
 public:
  Sha256() : m_ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr); }
  void Add(const void* data, size_t size) { EVP_DigestUpdate(m_ctx.get(), data, size); }
  // Length first, so that no two sequences of fields hash alike.
  void AddField(const std::string& text) {
    AddNumber(text.size());
    Add(text.data(), text.size());
  }
  void AddNumber(uint64_t value) {
    uint8_t bytes[8];
    // Eight bytes, lowest first, whatever the host's byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    Add(bytes, sizeof bytes);
  }
  BuildSeed Finish() {
    BuildSeed digest{};
    EVP_DigestFinal_ex(m_ctx.get(), digest.data(), nullptr);
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx;
};

// The content digest of a file, read in pieces. Opened as the build opens
// it, so a FIFO or a device is refused instead of read without end.
Result<BuildSeed> FileDigest(const std::string& path) {
  CFile file;
  struct stat st{};
  if (Status opened = OpenSourceFile(path, file, st); !opened) return opened;
  Sha256 sha;
  uint8_t buffer[65536];
  for (;;) {
    Result<size_t> read = file.Read(buffer, sizeof buffer);
    if (!read) return std::move(read).error();
    if (*read == 0) break;
    sha.Add(buffer, *read);
  }
  return sha.Finish();
}

}  // namespace

Result<BuildSeed> ComputeBuildSeed(IBuildSettings& settings, const std::string& stubPath,
                                   std::optional<int64_t> timeLimit) {
  Sha256 sha;
  sha.AddField(settings.IsLibrary() ? "Library" : "Application");
  // A Library still adds an empty field, so both kinds hash the same number of fields before the
  // rows.
  sha.AddField(settings.IsLibrary() ? std::string() : settings.StartupPage());
  if (!settings.IsLibrary()) {
    const Result<BuildSeed> stub = FileDigest(stubPath);
    if (!stub) return stub.error();
    sha.Add(stub->data(), stub->size());
  }
  const std::string folder = settings.Folder();
  for (size_t i = 0; i < settings.RowCount(); ++i) {
    const BuildRow row = settings.Row(i);
    if (!row.checked) continue;
    sha.AddField(row.name);
    if (row.folder) continue;  // a folder record has no size, time or content
    const std::string path = folder + row.realPath;
    struct stat st{};
    // A stat failure fails the whole seed, with the path in the message.
    if (::stat(path.c_str(), &st) != 0) {
      return Status::FromError(path, Win32ErrorFromErrno(errno));
    }
    // With timeLimit 1000, a file modified at 2000 hashes 1000 and one at 500 hashes 500, so later
    // touches past the limit leave the seed alone.
    const int64_t time = timeLimit ? std::min<int64_t>(*timeLimit, st.st_mtim.tv_sec) : st.st_mtim.tv_sec;
    sha.AddNumber(uint64_t(st.st_size));
    sha.AddNumber(uint64_t(time));
    const Result<BuildSeed> content = FileDigest(path);
    if (!content) return content.error();
    sha.Add(content->data(), content->size());
  }
  return sha.Finish();
}

CPackageWriter::RandomSource SeededRandom(const BuildSeed& seed) {
  // The counter lives behind a shared_ptr so the const lambda can advance it, and copies of the
  // returned function share one sequence.
  auto counter = std::make_shared<uint64_t>(0);
  return [seed, counter](uint8_t* out, size_t size) {
    while (size > 0) {
      Sha256 sha;
      sha.Add(seed.data(), seed.size());
      sha.AddNumber((*counter)++);
      const BuildSeed block = sha.Finish();
      // Each call uses whole 32-byte blocks: asking for 2047 bytes uses counters 0 to 63 and drops
      // the last block's unused byte. The next call then starts at 64 and never repeats bytes.
      const size_t n = std::min(size, block.size());
      std::copy_n(block.begin(), n, out);
      out += n;
      size -= n;
    }
    return true;
  };
}

Result<std::optional<int64_t>> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text) return std::optional<int64_t>();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  // Rejects an empty value, trailing text such as "12s" or "1.5", a value past long long (errno
  // ERANGE) and a negative one; strtoll itself accepts leading spaces and a '+'.
  if (*text == '\0' || *end != '\0' || errno != 0 || value < 0) {
    return Status::Failure({}, kErrorInvalidParameter,
                           std::string("SOURCE_DATE_EPOCH is not a whole number of seconds: \"") + text + "\"");
  }
  return std::optional<int64_t>(value);
}

}  // namespace qorv
