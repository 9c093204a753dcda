// The build cache's counts of one build, and the file the last build's are
// kept in for qorv-pack cache --stats.
#include <gtest/gtest.h>

#include "package/build/cache_counts.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

TEST(CacheCounts, OnlyTheEncodersTextParses) {
  const CacheCounts counts{3, 12, 1, 40960, 18446744073709551615ull, 2};
  const std::string text = EncodeCacheCounts(counts);
  EXPECT_EQ(ParseCacheCounts(text), counts);
  const std::string rejected[] = {
      "",
      text + "x",                                     // something after the last line
      text.substr(0, text.size() - 1),                // the last line cut short
      "remote_hits=12\nlocal_hits=3\n" + text.substr(text.find("misses")),  // another order
      "local_hits=18446744073709551616\n" + text.substr(text.find("remote")),  // past 64 bits
      "local_hits=-1\n" + text.substr(text.find("remote")),
      "local_hits=\n" + text.substr(text.find("remote")),
  };
  for (const std::string& bad : rejected) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseCacheCounts(bad), std::nullopt);
  }
}

TEST(CacheCounts, TheLastBuildsCountsAreKeptInTheFolder) {
  TempDir dir;
  const Result<std::optional<CacheCounts>> none = LoadLastBuildCounts(dir.Path());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
  const CacheCounts counts{1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(SaveLastBuildCounts(dir.Path(), counts).ok());
  EXPECT_EQ(ListFolder(dir.Path()), "last-build");  // no temporary file left
  const Result<std::optional<CacheCounts>> loaded = LoadLastBuildCounts(dir.Path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, counts);
  EXPECT_EQ(DescribeCacheCounts(counts),
            "1 local hits, 2 remote hits, 3 misses, 4 bytes fetched, 5 bytes sent, 6 rejected");
  dir.WriteFile("last-build", "local_hits=1\n");
  const Result<std::optional<CacheCounts>> damaged = LoadLastBuildCounts(dir.Path());
  ASSERT_FALSE(damaged.has_value());
  EXPECT_NE(damaged.error().Describe().find("damaged"), std::string::npos);
}

}  // namespace
}  // namespace qorv::test
