/*
 * Serves a checked package through the FUSE 3 low-level API. ServePackage builds the mount
 * options, creates and mounts the session, detaches if asked, and runs the request loop. Each
 * handler finds the shared Served state through the request's user data. Package nodes map to
 * inodes by adding one, and every handler checks the inode against NodeCount before touching a
 * node. Attributes are rebuilt from the node on each request and handed out with long timeouts,
 * and read failures are reported at most once per file under a mutex.
 */
#include "cli/package_fuse.h"

#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <ostream>
#include <vector>

#include "cli/command.h"
#include "package/names/display_path.h"
#include "package/read/mounted_package.h"

namespace qorv::cli {
namespace {

// The package never changes under the mount: the kernel may keep what it
// was told for as long as it likes.
constexpr double kForever = 86400.0;

// Borrows package and err from ServePackage, whose frame outlives the session loop that uses them.
struct Served {
  CMountedPackage& package;
  uid_t uid;
  gid_t gid;
  std::ostream& err;
  std::mutex lock;             // err and reported
  std::vector<bool> reported;  // files already named for a failed read
};

Served& ServedOf(fuse_req_t req) { return *static_cast<Served*>(fuse_req_userdata(req)); }

// Node 0, the root, is FUSE's inode 1.
fuse_ino_t InodeOf(uint32_t id) { return fuse_ino_t(id) + 1; }
// ino 0 is rejected before the subtraction, so ino - 1 cannot wrap. An inode of NodeCount()+1 or
// more fails as well.
bool IsNode(const Served& s, fuse_ino_t ino) { return ino >= 1 && ino - 1 < s.package.NodeCount(); }
uint32_t NodeOf(fuse_ino_t ino) { return uint32_t(ino - 1); }

struct stat StatOf(const Served& s, uint32_t id) {
  const MountNode& node = s.package.Node(id);
  struct stat st{};
  st.st_ino = InodeOf(id);
  st.st_mode = node.folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
  // A folder's link count is 2, for "." and its entry in the parent, plus one for each subfolder's
  // "..". A folder with three subfolders gets 5.
  st.st_nlink = node.folder ? 2 + node.subfolders : 1;
  st.st_uid = s.uid;
  st.st_gid = s.gid;
  st.st_size = node.folder ? 0 : off_t(node.size);
  st.st_blksize = 4096;
  // st_blocks counts 512-byte units, rounded up, so a 1000-byte file takes 2.
  st.st_blocks = node.folder ? 0 : blkcnt_t((node.size + 511) / 512);
  st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = time_t(node.modified);
  return st;
}

void OnLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Served& s = ServedOf(req);
  // An unknown parent inode gets ENOTDIR, the same answer as a file used as a folder.
  if (!IsNode(s, parent) || !s.package.Node(NodeOf(parent)).folder) return (void)fuse_reply_err(req, ENOTDIR);
  const std::optional<uint32_t> id = s.package.Lookup(NodeOf(parent), name);
  if (!id) return (void)fuse_reply_err(req, ENOENT);
  fuse_entry_param entry{};
  entry.ino = InodeOf(*id);
  entry.attr = StatOf(s, *id);
  entry.attr_timeout = entry.entry_timeout = kForever;
  fuse_reply_entry(req, &entry);
}

void OnGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Served& s = ServedOf(req);
  if (!IsNode(s, ino)) return (void)fuse_reply_err(req, ENOENT);
  const struct stat st = StatOf(s, NodeOf(ino));
  fuse_reply_attr(req, &st, kForever);
}

void OnOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Served& s = ServedOf(req);
  if (!IsNode(s, ino)) return (void)fuse_reply_err(req, ENOENT);
  if (s.package.Node(NodeOf(ino)).folder) return (void)fuse_reply_err(req, EISDIR);
  // Any open for writing or read-write is refused with EROFS; only O_RDONLY gets through.
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return (void)fuse_reply_err(req, EROFS);
  fi->keep_cache = 1;  // the bytes never change: what the kernel holds stays good
  fuse_reply_open(req, fi);
}

void OnRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
  Served& s = ServedOf(req);
  if (!IsNode(s, ino)) return (void)fuse_reply_err(req, ENOENT);
  const uint32_t id = NodeOf(ino);
  // One buffer per thread, reused from read to read so that large reads do not allocate each time.
  thread_local std::vector<uint8_t> buffer;
  buffer.resize(size);
  const Result<size_t> got = s.package.Read(id, uint64_t(off), buffer.data(), size);
  // The reply carries *got bytes, which may be fewer than the size asked for.
  if (got) return (void)fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.data()), *got);
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // The flag keeps each file to one message however many of its reads fail, while the caller
    // still gets EIO every time.
    if (!s.reported[id]) {
      s.reported[id] = true;
      s.err << "qorv-pack mount: " << DisplayPath(s.package.PathOf(id)) << ": cannot be read: " << got.error().Describe()
            << std::endl;
    }
  }
  fuse_reply_err(req, EIO);
}

void OnOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Served& s = ServedOf(req);
  if (!IsNode(s, ino)) return (void)fuse_reply_err(req, ENOENT);
  if (!s.package.Node(NodeOf(ino)).folder) return (void)fuse_reply_err(req, ENOTDIR);
  fi->keep_cache = 1;
  fi->cache_readdir = 1;
  fuse_reply_open(req, fi);
}

// Entry k of a folder: 0 is ".", 1 is "..", then the children in name
// order; the offset handed back for entry k is k + 1.
void OnReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
  Served& s = ServedOf(req);
  if (!IsNode(s, ino)) return (void)fuse_reply_err(req, ENOENT);
  const uint32_t folder = NodeOf(ino);
  const MountNode& node = s.package.Node(folder);
  std::vector<char> buffer(size);
  size_t used = 0;
  // off is the offset sent with the last entry of the previous reply, so a listing resumed at
  // offset 3 starts with the first child.
  for (size_t k = size_t(off); k < node.children.size() + 2; ++k) {
    const uint32_t id = k == 0 ? folder : k == 1 ? node.parent : node.children[k - 2];
    const std::string& name = k == 0 ? "." : k == 1 ? ".." : s.package.Node(id).name;
    const struct stat st = StatOf(s, id);
    const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(), &st, off_t(k + 1));
    // fuse_add_direntry returns the size it needed even when the entry did not fit. Such an entry
    // ends this reply, and the kernel asks again from that entry's offset.
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void OnStatfs(fuse_req_t req, fuse_ino_t) {
  Served& s = ServedOf(req);
  struct statvfs st{};
  st.f_bsize = st.f_frsize = 4096;
  // Only the file count, the block sizes and the name limit are filled in; the block and free
  // counts stay zero.
  st.f_files = s.package.NodeCount();
  st.f_namemax = 255;
  st.f_flag = ST_RDONLY;
  fuse_reply_statfs(req, &st);
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.lookup = OnLookup;
  ops.getattr = OnGetattr;
  ops.open = OnOpen;
  ops.read = OnRead;
  ops.opendir = OnOpendir;
  ops.readdir = OnReaddir;
  ops.statfs = OnStatfs;
  return ops;
}

// A mount option's value with FUSE's separators escaped.
std::string OptionValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Commas separate mount options and backslashes escape them, so a package named "a,b" becomes
    // "a\,b".
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Leaves the terminal once the mount is in place: the parent ends with
// success, the child serves on in a session of its own. stderr stays where
// it was, so a failed read is still told.
bool Detach() {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // The parent leaves with _exit so no destructors run. Otherwise its Session would unmount the
  // file system that the child goes on serving.
  if (child > 0) ::_exit(kExitOk);
  ::setsid();
  if (::chdir("/") != 0) return false;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return true;
}

// Owns the session and ends it in the order libfuse asks for.
struct Session {
  fuse_session* se = nullptr;
  bool handlers = false, mounted = false;
  // Teardown runs in the reverse order of setup. Each step runs only if its own flag was set, so
  // an early return from ServePackage undoes just what had been done.
  ~Session() {
    if (mounted) fuse_session_unmount(se);
    if (handlers) fuse_remove_signal_handlers(se);
    if (se) fuse_session_destroy(se);
  }
};

}  // namespace

int ServePackage(CMountedPackage& package, const FuseServeSettings& settings, std::ostream& err) {
  // reported gets one flag per node, so OnRead can index it by any node id that IsNode accepts.
  Served served{package, ::getuid(), ::getgid(), err, {}, std::vector<bool>(package.NodeCount())};
  std::string options = "ro,default_permissions,subtype=qorv,fsname=" + OptionValue(package.Package());
  if (settings.allowOther) options += ",allow_other";
  std::vector<std::string> words = {"qorv-pack", "-o", options};
  std::vector<char*> argv;
  // argv points into the strings in words, which must stay alive and unmoved while
  // fuse_session_new reads them.
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
  const fuse_lowlevel_ops ops = Operations();
  Session session;
  session.se = fuse_session_new(&args, &ops, sizeof ops, &served);
  fuse_opt_free_args(&args);
  if (!session.se) {
    err << "qorv-pack mount: " << settings.dir << ": cannot start the FUSE session\n";
    return kExitFailed;
  }
  // Handlers that cannot be installed do not stop the mount; the flag only keeps the destructor
  // from removing them.
  session.handlers = fuse_set_signal_handlers(session.se) == 0;
  if (fuse_session_mount(session.se, settings.dir.c_str()) != 0) {
    err << "qorv-pack mount: " << settings.dir << ": cannot mount the package there\n";
    return kExitFailed;
  }
  session.mounted = true;
  // Detaching comes after the mount, so a mount failure is still reported on the terminal and in
  // the exit status.
  if (settings.background && !Detach()) {
    err << "qorv-pack mount: " << settings.dir << ": cannot go into the background: " << std::strerror(errno) << "\n";
    return kExitFailed;
  }
  const int ended = fuse_session_loop(session.se);
  // A positive result goes through StopStatus to become the exit status. A negative result is an
  // errno value, negated.
  if (ended > 0) return StopStatus(ended);
  if (ended < 0) {
    err << "qorv-pack mount: " << settings.dir << ": " << std::strerror(-ended) << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace qorv::cli
