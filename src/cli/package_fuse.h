// A checked package served as a read-only FUSE 3 file system: lookups,
// attributes, folder listings and reads answered from CMountedPackage.
// Files are 0444 and folders 0555, owned by the user who mounted; the
// kernel checks those modes (default_permissions), and only that user sees
// the mount unless allow_other was asked for.
#pragma once

#include <iosfwd>
#include <string>

namespace qorv {
class CMountedPackage;
}

namespace qorv::cli {

struct FuseServeSettings {
  std::string dir;  // an empty folder, as an absolute path
  bool allowOther = false;
  bool background = false;  // detach once the mount is in place
};

// Mounts the package on settings.dir and answers requests until the file
// system is unmounted (fusermount3 -u, qorv-pack unmount) or SIGINT,
// SIGTERM or SIGHUP arrives, then unmounts. Each file that fails a read
// is named once on err. Returns the exit status: 0 when unmounted from
// outside, 128 plus the signal when stopped by one, 1 when the mount failed
// (the reason on err).
int ServePackage(CMountedPackage& package, const FuseServeSettings& settings, std::ostream& err);

}  // namespace qorv::cli
