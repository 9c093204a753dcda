// Opening a file that a build packs.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/file.h"

namespace qorv {

// Opens path for reading into file and fills st. The open never waits: a
// pipe that took a file's place after the folder was read would otherwise
// hold the build until something writes to it. Anything but a regular file
// is refused, as reading the folder refuses it. A failure is that of
// OpenForReading (platform/fd.h).
Status OpenSourceFile(const std::string& path, CFile& file, struct stat& st);

}  // namespace qorv
