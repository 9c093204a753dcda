// Writes the folders and files of a package below a target folder and
// restores their modification times. A record name that would reach outside
// the target (a ".." component, an absolute path, a link on the way) or
// holds a control character is refused before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

namespace qorv {

struct ExtractSummary {
  uint64_t files = 0;    // files put into place
  uint64_t folders = 0;  // folder records written (made, or there already)
  // Folders made below the target: the folder records that were not there
  // and the folders above a chosen file.
  uint64_t foldersMade = 0;
};

// The relative path a record name stands for ('/'-separated), or, when the
// name is not safe to write, a failure whose message says why (without a
// path: the caller knows which package it read).
Result<std::string> SafeRelativePath(const std::u16string& recordName);

struct ExtractOptions {
  // Called with each record's relative path before it is put into place.
  std::function<void(const std::string& relPath)> onEntry;
  // Asked for every record and every piece of every pass (the checks
  // before writing included); true stops the extraction. Blocks are
  // decoded on worker threads, which ask it one call at a time.
  std::function<bool()> stopRequested;
  // Told the plain bytes of each piece as it is decoded; the whole package
  // is decoded, the files not wanted too. Called from several worker
  // threads at once, as VerifyOptions::onDecoded is.
  std::function<void(uint64_t plainBytes)> onDecoded;
  // Blocks decoded at a time; 0 is one per online processor.
  unsigned jobs = 0;
  // Whether files that exist below the target are replaced. When not, each
  // one found before writing is handed to onExisting and the extraction
  // fails (error kErrorFileExists, the target as the path) having written
  // nothing; one that appears later fails its own file the same way and is
  // never replaced.
  bool replaceExisting = false;
  std::function<void(const std::string& path)> onExisting;
  // An fsync of every file and its folder as it is put into place, instead
  // of one sync of the target's file system at the end.
  bool syncEachFile = false;
  // The most bytes all files together may have; never more than the sum of
  // the recorded sizes.
  uint64_t totalLimit = UINT64_MAX;
  // When set, only the records it accepts are written; every name and the
  // whole layout are still checked.
  std::function<bool(const std::string& relPath)> wanted;
};

// Checks every name and what is in the way below the target before
// anything is written, then checks the whole package as VerifyPackage does
// on several workers, each selected file decoded once into a temporary
// folder inside the target. Only once every block checked out are the
// files renamed into place, in index order: what was there is replaced,
// never written through; a failure or a stop before that removes the
// temporary folder and leaves the target as it was. The package itself is
// never replaced. Folders are walked one descriptor per level and no link
// is followed ("a symbolic link is in the way"). A damaged package, an
// unsafe name or a stop fails with the package as the path; a failed write
// names the file it was writing. Success comes after everything written
// is on disk.
Result<ExtractSummary> ExtractPackage(const std::string& package, const std::string& targetDir,
                                      ExtractOptions options = {});

}  // namespace qorv
