// Where a build's output really lands: the project folder's OUTPUT line may
// name any path (../../x, /home/u/.bashrc, a link that leads elsewhere), and
// a project folder can come from someone else. The front ends use this to
// warn or ask before a build replaces a file outside the project folder.
#pragma once

#include <string>

namespace qorv {

struct OutputPlace {
  // The file the build would write: absolute, with ".", ".." and symbolic
  // links resolved as far as the path exists, and a link at the output's
  // own name followed, since the build replaces the link's target.
  std::string resolved;
  // True when resolved does not lie below the project folder (itself
  // resolved the same way).
  bool outsideFolder = false;
};

// output is the output text as the build takes it: absolute, or relative
// to folder.
OutputPlace LocateOutput(const std::string& folder, const std::string& output);

}  // namespace qorv
