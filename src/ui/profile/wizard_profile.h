// The wizard's own settings in "QORV.INI": language, window size, column
// widths and recent source folders. Read once when the main dialog opens,
// written from scratch when it closes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/ini_profile.h"

namespace qorv {

inline constexpr int kRecentFolderKeys = 128;
inline constexpr std::array<int, 4> kDefaultColumnWidths = {200, 60, 80, 100};

struct WizardProfile {
  std::string language;  // empty when none is recorded
  int width = 0;
  int height = 0;
  std::array<int, 4> columns = kDefaultColumnWidths;
  std::vector<std::string> recentFolders;  // most recent first
  unsigned jobs = 0;  // build workers; 0: one per online processor
  bool cache = true;  // [IDE] Cache: builds use the block cache unless it is 0
  // [IDE] CacheUrl: the build cache shared over HTTP behind the local one
  // (QORV_CACHE_URL wins); empty: none
  std::string cacheUrl;
  std::string signKey;  // [Sign] Key: the secret key that signs each package; empty: none
  // [Sign] PublicKey: the minisign public key (a .pub file or its key line)
  // that the package window checks signatures with; empty: none
  std::string publicKey;
};

using FolderTest = std::function<bool(const std::string& path)>;

// True for an existing folder (symbolic links followed).
bool IsExistingFolder(const std::string& path);

// Reads the profile. Width and height default to the dialog's size at
// creation. Recent folders: item_0, item_1, ... up to the first missing or
// empty key; values that are no longer folders are skipped.
WizardProfile ReadWizardProfile(const CIniProfile& ini, int defaultWidth, int defaultHeight,
                                const FolderTest& isFolder = IsExistingFolder);

// Writes the whole profile anew (the old content is dropped), keeping only
// recent folders that still exist, numbered without gaps.
Status WriteWizardProfile(const std::string& path, const WizardProfile& profile,
                              const FolderTest& isFolder = IsExistingFolder);

}  // namespace qorv
