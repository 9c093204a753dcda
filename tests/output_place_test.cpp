// Where an output lands and whether that is outside the project folder:
// relative and absolute names, "..", links at the output's name and in the
// folders above it, and names that do not exist yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "package/build/output_place.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Each case gets a fresh temporary folder holding p (the project folder) and home, plus any link
// its setup plants. LocateOutput is then asked where the output lands when built from p. The
// expected path is the temporary folder's real path followed by the case's resolved tail.
TEST(OutputPlace, ResolvesTheFileTheBuildWritesAndTellsWhetherItIsOutside) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;
    std::string output;    // "$" stands for the temporary folder
    std::string resolved;  // below the temporary folder, resolved
    bool outside;
  } cases[] = {
      {"a plain name", {}, "out.tvl", "p/out.tvl", false},
      {"a subfolder not made yet", {}, "dist/new/out.tvl", "p/dist/new/out.tvl", false},
      {"up and back in", {}, "sub/../out.tvl", "p/out.tvl", false},
      {"one level up", {}, "../out.tvl", "out.tvl", true},
      {"up through a folder not made yet", {}, "no/../../out.tvl", "out.tvl", true},
      {"absolute, inside", {}, "$/p/x.tvl", "p/x.tvl", false},
      {"absolute, outside", {}, "$/home/.bashrc", "home/.bashrc", true},
      {"a link to a file outside",
       [](const TempDir& d) { ASSERT_EQ(::symlink("../victim", (d / "p/out.tvl").c_str()), 0); }, "out.tvl",
       "victim", true},
      {"a link to a file inside",
       [](const TempDir& d) { ASSERT_EQ(::symlink("real.tvl", (d / "p/out.tvl").c_str()), 0); }, "out.tvl",
       "p/real.tvl", false},
      {"a link to a folder outside",
       [](const TempDir& d) { ASSERT_EQ(::symlink("../home", (d / "p/dist").c_str()), 0); }, "dist/out.tvl",
       "home/out.tvl", true},
      {"up from a linked folder goes up from its target",
       [](const TempDir& d) {
         d.MakeDir("home/deep");
         // p/dist points at home/deep, so dist/.. means home/deep/.. and lands in home, not in p.
         // Collapsing ".." in the text alone would wrongly give p/out.tvl.
         ASSERT_EQ(::symlink("../home/deep", (d / "p/dist").c_str()), 0);
       },
       "dist/../out.tvl", "home/out.tvl", true},
      {"a folder beside whose name starts alike", {}, "../p2/out.tvl", "p2/out.tvl", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.MakeDir("p");
    dir.MakeDir("home");
    if (c.setup) c.setup(dir);
    // The expected paths are built on the temporary folder's fully resolved path. That way they
    // still match place.resolved when the temporary folder itself is reached through a link.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.Path().c_str(), nullptr), &std::free);
    ASSERT_TRUE(real);
    std::string output = c.output;
    // Only a leading "$" is replaced. For example, "$/home/.bashrc" becomes the temporary folder's
    // path followed by "/home/.bashrc".
    if (output[0] == '$') output = dir.Path() + output.substr(1);
    // The project folder is given both with and without a trailing slash, and both forms must give
    // the same resolved path and the same verdict.
    for (const std::string& folder : {dir / "p", dir / "p/"}) {
      const OutputPlace place = LocateOutput(folder, output);
      EXPECT_EQ(place.resolved, std::string(real.get()) + "/" + c.resolved);
      // The "../p2" case expects true even though the text of its path begins with the text of p's
      // path.
      EXPECT_EQ(place.outsideFolder, c.outside);
    }
  }
}

}  // namespace
}  // namespace qorv::test
