// mount and unmount: a package as a read-only file system.
#include <dirent.h>
#include <limits.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "cli/command.h"
#include "cli/option_parser.h"
#include "cli/package_fuse.h"
#include "cli/public_key_argument.h"
#include "package/read/mounted_package.h"
#include "package/signing/signature_check.h"
#include "package/signing/signing_files.h"

// The current environment, handed unchanged to the spawned fusermount3.
extern char** environ;

namespace qorv::cli {
namespace {

constexpr char kFuseDevice[] = "/dev/fuse";
constexpr char kFusermount[] = "fusermount3";

// Whether a program of that name is found on PATH (or where libfuse looks
// for its helper first).
bool ProgramExists(const std::string& name) {
  // /usr/bin is tried before PATH; with PATH unset or empty nothing else is searched.
  if (::access(("/usr/bin/" + name).c_str(), X_OK) == 0) return true;
  const char* path = std::getenv("PATH");
  // Each colon-separated entry is tried and empty entries are skipped, so "/a::/b" tries /a and /b
  // only.
  for (std::string_view rest = path ? path : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    // When no colon is left the remaining text was the last entry, so rest becomes empty and the
    // loop ends.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

// What stands in the way of mounting on dir, as one line; empty when nothing does.
std::string MountPlaceProblem(const std::string& dir) {
  // Checks run in this order and the first failure is returned: the path itself, a folder,
  // readable, empty, /dev/fuse present, then the helper for a non-root user.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + ": not a folder (mount needs an empty folder)";
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return dir + ": " + std::strerror(errno);
  bool empty = true;
  // Only . and .. may appear; the loop stops at the first other entry.
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  if (!empty) return dir + ": the folder is not empty (mount needs an empty folder)";
  if (::access(kFuseDevice, F_OK) != 0) {
    return std::string(kFuseDevice) + " is missing: this system has no FUSE (load the fuse module; a container "
           "needs --device /dev/fuse)";
  }
  // Only root mounts without the helper.
  if (::geteuid() != 0 && !ProgramExists(kFusermount)) return "fusermount3 is missing: install the fuse3 package";
  return {};
}

// Checks the arguments and the mount folder, opens the package (which checks its index), checks
// the signature when asked, then hands the package and the absolute folder to ServePackage, whose
// result becomes the exit status.
class MountCommand : public Command {
 public:
  std::string Name() const override { return "mount"; }
  std::string Description() const override { return "show a package as a read-only file system under DIR"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--verify", {}, "decode and check every block first, as verify does"},
            {"--jobs", "N",
             "check N blocks at a time for --verify (default: one per\n"
             "online processor; at most 8 per processor)"},
            {"--pubkey", "FILE|KEY",
             "mount only when the package's minisign signature is\n"
             "valid for this public key (a .pub file or its key line)"},
            {"--signature", "FILE", "the signature (default: PACKAGE.minisig); needs --pubkey"},
            {"--background", {}, "detach once the mount is in place"},
            {"-o", "allow_other",
             "let other users see the files too (needs user_allow_other\n"
             "in /etc/fuse.conf unless you are root)"}};
  }
  // Run returns ServePackage's value once mounting starts, so the 0, 130 and 143 statuses
  // described here come from it, not from Run.
  CommandHelp Help() const override {
    return {.head = "Usage: qorv-pack mount PACKAGE DIR [--verify [--jobs N]] [--pubkey FILE|KEY [--signature FILE]]\n"
                    "                       [--background] [-o allow_other]\n\n"
                    "Shows the folders and files of the package under DIR, an empty folder, as a\n"
                    "read-only file system (FUSE), so that every program reads them in place: files\n"
                    "0444 and folders 0555, owned by you, with the sizes and times of the index,\n"
                    "under the names extract would write. Before mounting, the index is checked as\n"
                    "extract checks it (names, repeats, the places of the blocks): a package that\n"
                    "extract refuses is refused here with the same message. Each block is checked\n"
                    "as it is read, as verify checks it; a damaged one fails the reads of its file\n"
                    "with EIO and is named once on stderr, and the other files stay readable.\n\n"
                    "Any part of a file is read without decoding what comes before it: a file of\n"
                    "4 MiB or more is read from the nearest 1 MiB piece, whose starting point is\n"
                    "kept once it was passed; a smaller file is decoded whole on its first read.\n"
                    "Memory stays below about 40 MiB for the caches, plus some 100 bytes and the\n"
                    "name of each record.\n\n"
                    "Runs in the foreground until Ctrl-C, SIGTERM, `qorv-pack unmount DIR` or\n"
                    "`fusermount3 -u DIR`, which all unmount it.\n",
            .column = 21,
            .tail = "\nExit status: 0 unmounted (by unmount or fusermount3 -u), 1 a refused package,\n"
                    "a DIR that is not an empty folder, no /dev/fuse or no fusermount3, or a mount\n"
                    "that failed; 2 usage error; 130 or 143 unmounted after SIGINT or SIGTERM.\n"};
  }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream&, std::ostream& err) override {
    // Usage problems are found before the file system is touched and return the usage status
    // rather than kExitFailed.
    if (parsed.positionals.size() != 2) return UsageError("give a package and a folder", err);
    if (parsed.Has("--signature") && !parsed.Has("--pubkey")) return UsageError("--signature needs --pubkey", err);
    // -o may be repeated; every value must be allow_other, and giving it at least once sets
    // allowOther.
    for (const std::string& option : parsed.Values("-o"))
      if (option != "allow_other") return UsageError("-o takes only allow_other", err);
    MountOptions options;
    // A bad --jobs value is a usage error even when --verify is absent.
    if (const std::string problem = ParseJobs(parsed, options.jobs); !problem.empty()) return UsageError(problem, err);
    const std::string& package = parsed.positionals[0];
    const std::string& dir = parsed.positionals[1];
    // The folder is checked before the package is opened, so a bad DIR fails without reading the
    // package.
    if (const std::string place = MountPlaceProblem(dir); !place.empty()) {
      err << "qorv-pack mount: " << place << "\n";
      return kExitFailed;
    }
    options.verifyBlocks = parsed.Has("--verify");
    // On failure the message names the path the error carries, or the package argument when that
    // is empty.
    Result<std::unique_ptr<CMountedPackage>> opened = CMountedPackage::Open(package, options);
    if (!opened) {
      const Status& why = opened.error();
      err << "qorv-pack mount: " << (why.path.empty() ? package : why.path) << ": " << why.message << "\n";
      return kExitFailed;
    }
    // The signature is checked only after the package opened; without --signature its path is the
    // one minisign::SignaturePathFor derives from the package.
    if (parsed.Has("--pubkey")) {
      const SignatureCheck sig =
          CheckSignatureWith(package, parsed.Value("--signature", minisign::SignaturePathFor(package)),
                             ReadPublicKeyArgument(parsed.Value("--pubkey")));
      if (!sig.valid) {
        err << "qorv-pack mount: " << sig.status.Describe() << "\n";
        return kExitFailed;
      }
    }
    // realpath gives ServePackage an absolute path with links resolved, and fails if DIR went away
    // after the checks above.
    char absolute[PATH_MAX];
    if (!::realpath(dir.c_str(), absolute)) {
      err << "qorv-pack mount: " << dir << ": " << std::strerror(errno) << "\n";
      return kExitFailed;
    }
    FuseServeSettings settings;
    settings.dir = absolute;
    settings.allowOther = parsed.Has("-o");
    settings.background = parsed.Has("--background");
    // ServePackage runs until the mount ends, or detaches with --background; its return value is
    // the command's exit status.
    return ServePackage(**opened, settings, err);
  }
};

// Unmounts with fusermount3 -u when the helper is found; without it, only root can unmount, by
// calling umount2 directly.
class UnmountCommand : public Command {
 public:
  std::string Name() const override { return "unmount"; }
  std::string Description() const override { return "unmount a package mounted on DIR"; }
  std::vector<OptionSpec> Options() const override { return {}; }
  CommandHelp Help() const override {
    return {.head = "Usage: qorv-pack unmount DIR\n\n"
                    "Unmounts a package mounted on DIR by qorv-pack mount, as fusermount3 -u DIR\n"
                    "does; the mount's process then ends.\n",
            .tail = "\nExit status: 0 unmounted, 1 DIR was not mounted or could not be unmounted\n"
                    "(fusermount3 says why), 2 usage error.\n"};
  }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    if (parsed.positionals.size() != 1) return UsageError("give the folder a package is mounted on", err);
    const std::string& dir = parsed.positionals[0];
    if (!ProgramExists(kFusermount)) {
      // root needs no helper.
      if (::geteuid() == 0) {
        // A flags value of 0 asks for a plain unmount, which fails while files on the mount are
        // still open.
        if (::umount2(dir.c_str(), 0) == 0) return kExitOk;
        err << "qorv-pack unmount: " << dir << ": " << std::strerror(errno) << "\n";
        return kExitFailed;
      }
      err << "qorv-pack unmount: fusermount3 is missing: install the fuse3 package\n";
      return kExitFailed;
    }
    // Buffered output is flushed before spawning so it is not written after the child's own
    // output.
    out.flush();
    // The -- stops a DIR that begins with a dash from being read as an option.
    const char* argv[] = {kFusermount, "-u", "--", dir.c_str(), nullptr};
    pid_t child = 0;
    // posix_spawnp reports its error as the return value, not in errno, hence strerror(spawned).
    if (const int spawned = ::posix_spawnp(&child, kFusermount, nullptr, nullptr, const_cast<char**>(argv), environ);
        spawned != 0) {
      err << "qorv-pack unmount: cannot run fusermount3: " << std::strerror(spawned) << "\n";
      return kExitFailed;
    }
    int status = 0;
    // waitpid is tried again only when a signal interrupted it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Success needs a normal exit with status 0; a nonzero exit, after fusermount3 printed its
    // reason, or a death by signal gives kExitFailed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kExitOk : kExitFailed;
  }
};

// These static registrations make both commands known under their names when the program starts,
// before RunCli looks them up.
const CommandRegistration kMount("mount", [] { return std::make_unique<MountCommand>(); });
const CommandRegistration kUnmount("unmount", [] { return std::make_unique<UnmountCommand>(); });

}  // namespace
}  // namespace qorv::cli
