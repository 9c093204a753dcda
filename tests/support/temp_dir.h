// A fresh folder under $TMPDIR for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <string>

namespace qorv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing '/'.
  const std::string& Path() const { return m_path; }
  // Path() + "/" + rel.
  std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

  // Writes a file below the folder, creating parent folders.
  void WriteFile(const std::string& rel, const std::string& content) const;
  void MakeDir(const std::string& rel) const;
  // Sets a file's modification time (seconds since 1970, UTC).
  void SetMTime(const std::string& rel, int64_t seconds) const;

 private:
  std::string m_path;
};

std::string ReadFileBytes(const std::string& path);
// Creates or replaces the file at path with bytes; throws when it cannot.
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// Names of the entries of a folder, sorted, without "." and "..".
std::string ListFolder(const std::string& path);

}  // namespace qorv::test
