// Where the wizard keeps QORV.INI: beside a program that carries its files
// with it, in the user's config folder for an installed one.
#include "app/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace qorv {
namespace {

TEST(ProfilePlace, BesideASelfContainedCopyElseTheUsersConfigFolder) {
  test::TempDir dir;
  dir.MakeDir("portable");
  dir.WriteFile("portable/qorv.lng", "");
  dir.MakeDir("usr/bin");  // installed: the language file is in ../share/qorv
  dir.WriteFile("usr/share/qorv/qorv.lng", "");
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

  EXPECT_EQ(ProfilePathFor(dir / "portable/"), dir / "portable/QORV.INI");
  EXPECT_EQ(ProfilePathFor(dir / "usr/bin/"), dir / "config/qorv/QORV.INI");
  EXPECT_TRUE(test::PathExists(dir / "config/qorv"));
  EXPECT_FALSE(test::PathExists(dir / "usr/bin/QORV.INI"));
}

}  // namespace
}  // namespace qorv
