#include "app/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qorv {
namespace {

bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindProgramFile(const std::string& name) {
  const std::string folder = ProgramFolder();
  const std::string beside = folder + name;
  if (IsFile(beside)) return beside;
  const std::string shared = folder + "../share/qorv/" + name;
  if (IsFile(shared)) return shared;
  return beside;
}

std::string ConfigFolder(bool create) {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    return {};
  }
  const std::string dir = config + "/qorv";
  if (create) {
    ::mkdir(config.c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
  }
  return dir;
}

std::string ProfilePath() { return ProfilePathFor(ProgramFolder()); }

std::string ProfilePathFor(const std::string& folder) {
  // A copy that carries its files with it (the build tree, a folder copied
  // as a whole) keeps its settings there too; an installed program, whose
  // files are in ../share/qorv, never writes into /usr/bin, even as root.
  const bool selfContained = IsFile(folder + "qorv.lng");
  if (!folder.empty() && selfContained && ::access(folder.c_str(), W_OK) == 0) return folder + "QORV.INI";
  const std::string dir = ConfigFolder(true);
  return dir.empty() ? folder + "QORV.INI" : dir + "/QORV.INI";
}

std::string DefaultSigningKeyBase(bool createFolder) {
  const std::string dir = ConfigFolder(createFolder);
  return dir.empty() ? std::string("qorv") : dir + "/qorv";
}

}  // namespace qorv
