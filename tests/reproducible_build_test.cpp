// qorv-pack build --reproducible: the same inputs give the same bytes, any
// changed input gives another salt, and SOURCE_DATE_EPOCH clamps times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "cli/command.h"
#include "package/read/package_reader.h"
#include "package/read/package_verifier.h"
#include "package/build/reproducible_build.h"
#include "platform/unicode.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Sets SOURCE_DATE_EPOCH for one scope; unset when value is null.
class EpochScope {
 public:
  explicit EpochScope(const char* value) {
    // The third argument 1 overwrites any value already in the environment, and a null value
    // removes the variable, so the build sees no epoch at all.
    value ? ::setenv("SOURCE_DATE_EPOCH", value, 1) : ::unsetenv("SOURCE_DATE_EPOCH");
  }
  // The destructor unsets rather than restores, so any value the process had before the scope is
  // gone afterwards.
  ~EpochScope() { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

// Each Tree is a fresh temporary source tree with fixed file times, so two builds from one
// unchanged Tree see identical inputs.
struct Tree {
  TempDir dir;
  Tree() {
    dir.WriteFile("p/a.txt", "alpha");
    dir.WriteFile("p/sub/b.txt", "beta");
    dir.WriteFile("p/main.tvx", "page");
    // The stub sits outside p, so it is not packed as content; Build passes it with --stub
    // instead.
    dir.WriteFile("stub", "MZ stub");
    // Only the three content files get a fixed time; the stub's time is left as written.
    for (const char* f : {"p/a.txt", "p/sub/b.txt", "p/main.tvx"}) dir.SetMTime(f, 1700000000);
  }
  // Builds the tree into name and returns the package bytes.
  std::string Build(const std::string& name, std::vector<std::string> extra = {"--library"}) const {
    std::vector<std::string> args = {"build", dir / "p", "--output", dir / name, "--quiet", "--stub", dir / "stub"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    // RunCli runs in process and writes to the two streams; on a nonzero status the error text is
    // attached to the failure.
    const int status = cli::RunCli(args, out, err);
    EXPECT_EQ(status, 0) << err.str();
    // Verification comes before the bytes are read, so a package that is reproducible but invalid
    // still fails.
    EXPECT_TRUE(VerifyPackage(dir / name).ok());
    return ReadFileBytes(dir / name);
  }
};

// The prefix and the salt: what the seed decides.
std::string PrefixAndSalt(const std::string& package, const std::string& bytes) {
  Result<CPackageReader> reader = CPackageReader::Open(package);
  if (!reader) {
    ADD_FAILURE() << reader.error().Describe();
    return {};
  }
  // Keeps everything up to the end of the prefix plus the 16 bytes that follow it, so the
  // comparison rests only on the part the seed decides and not on the rest of the file.
  return bytes.substr(0, reader->PrefixLength() + 16);
}

TEST(ReproducibleBuild, SameInputsGiveTheSameBytes) {
  // With no epoch, entry times come from the files alone.
  EpochScope epoch(nullptr);
  for (const std::vector<std::string>& kind :
       {std::vector<std::string>{"--library"}, std::vector<std::string>{"--application", "--startup", "main.tvx"}}) {
    SCOPED_TRACE(kind[0]);
    Tree t;
    // Two ordinary builds with equal options: first gets a copy of kind and plain gets kind
    // itself.
    const std::string first = t.Build("1.tvl", {kind.begin(), kind.end()}), plain = t.Build("3.tvl", kind);
    std::vector<std::string> reproducible = kind;
    reproducible.push_back("--reproducible");
    // Two reproducible builds that differ only in output name must be byte-equal, so the output
    // name must not enter the bytes.
    const std::string a = t.Build("a.tvl", reproducible), b = t.Build("b.tvl", reproducible);
    EXPECT_EQ(a, b);
    // If ordinary builds were already equal, the equality above would prove nothing about
    // --reproducible.
    EXPECT_NE(first, plain) << "without the option every build draws a new salt";
  }
}

// The baseline is always a reproducible library build; each case changes one input, either in the
// tree or in the options, and only the prefix-and-salt slice is compared.
TEST(ReproducibleBuild, EveryInputChangesTheSalt) {
  EpochScope epoch(nullptr);
  struct Case {
    const char* what;
    // change edits the tree after the baseline build; options replace the baseline's options, and
    // --reproducible is added to them.
    std::function<void(Tree&)> change;
    std::vector<std::string> options;
  } cases[] = {
      {"content, same size and time",
       [](Tree& t) { t.dir.WriteFile("p/a.txt", "ALPHA"), t.dir.SetMTime("p/a.txt", 1700000000); }, {"--library"}},
      {"time", [](Tree& t) { t.dir.SetMTime("p/sub/b.txt", 1700000001); }, {"--library"}},
      {"a new file", [](Tree& t) { t.dir.WriteFile("p/c.txt", ""); }, {"--library"}},
      {"the selection", [](Tree&) {}, {"--library", "--exclude", "b.txt"}},
      {"the kind", [](Tree&) {}, {"--application", "--startup", "main.tvx"}},
  };
  // Each case gets its own Tree, so one case's changes never carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    const std::string before = t.Build("1.tvl", {"--library", "--reproducible"});
    c.change(t);
    std::vector<std::string> options = c.options;
    options.push_back("--reproducible");
    const std::string after = t.Build("2.tvl", options);
    EXPECT_NE(PrefixAndSalt(t.dir / "1.tvl", before), PrefixAndSalt(t.dir / "2.tvl", after));
  }
  // The stub of an Application counts too.
  Tree t;
  // In an Application the stub comes first in the output, so the salt starts at byte 7.
  const std::string before = t.Build("1.exe", {"--application", "--startup", "main.tvx", "--reproducible"});
  // The new stub has the same 7-byte length, so the salt stays at the same offset in both outputs.
  t.dir.WriteFile("stub", "MZ stuB");
  const std::string after = t.Build("2.exe", {"--application", "--startup", "main.tvx", "--reproducible"});
  EXPECT_NE(before.substr(7, 16), after.substr(7, 16));  // the salt after the 7-byte stub
}

TEST(ReproducibleBuild, SourceDateEpochClampsTimes) {
  Tree t;
  // main.tvx is set far below the epoch used below, so clamping must leave its time as it is.
  t.dir.SetMTime("p/main.tvx", 1000);  // older than the epoch: kept
  std::string first;
  {
    EpochScope epoch("1600000000");
    first = t.Build("1.tvl", {"--library", "--reproducible"});
    // a.txt moves from 1700000000 to 1800000000, but both clamp to 1600000000, so the bytes cannot
    // change.
    t.dir.SetMTime("p/a.txt", 1800000000);  // still later than the epoch: the same package
    EXPECT_EQ(t.Build("2.tvl", {"--library", "--reproducible"}), first);
  }
  std::vector<std::pair<std::string, int64_t>> times;
  Result<CPackageReader> reader = CPackageReader::Open(t.dir / "1.tvl");
  ASSERT_TRUE(reader) << reader.error().Describe();
  const Status walked = reader->ForEachRecord([&](const PackageRecord& r) {
    // Folder records are skipped; each name is converted from UTF-16 and each package time back to
    // Unix seconds.
    if (!r.folder) times.emplace_back(Utf16ToUtf8(r.name), UnixFromPackageTime(r.modified));
    // Returning true keeps the walk going over every record.
    return true;
  });
  ASSERT_TRUE(walked) << walked.Describe();
  EXPECT_EQ(times, (std::vector<std::pair<std::string, int64_t>>{
                       {"\\a.txt", 1600000000}, {"\\main.tvx", 1000}, {"\\sub\\b.txt", 1600000000}}));

  EpochScope bad("yesterday");
  std::ostringstream out, err;
  // Status 1 with no file written shows the epoch is checked before any output is produced.
  EXPECT_EQ(cli::RunCli({"build", t.dir / "p", "--library", "--output", t.dir / "3.tvl", "--reproducible"}, out, err), 1);
  EXPECT_EQ(err.str(), "qorv-pack build: SOURCE_DATE_EPOCH is not a whole number of seconds: \"yesterday\"\n");
  EXPECT_FALSE(PathExists(t.dir / "3.tvl"));
}

TEST(ReproducibleBuild, SourceDateEpochIsUnsetANumberOrAFailure) {
  const struct {
    const char* value;
    std::optional<int64_t> seconds;
    bool failed;
  } cases[] = {
      {nullptr, std::nullopt, false}, {"0", 0, false},         {"1600000000", 1600000000, false},
      {"", std::nullopt, true},       {"-1", std::nullopt, true}, {"12x", std::nullopt, true},
      {"99999999999999999999", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EpochScope epoch(c.value);
    // Unset gives an empty optional; empty text, a negative number, trailing characters and a
    // value too large for int64 are all errors.
    const Result<std::optional<int64_t>> got = SourceDateEpoch();
    ASSERT_EQ(got.has_value(), !c.failed);
    if (c.failed) {
      // Only failing cases reach this concatenation, and none of them has a null value.
      EXPECT_EQ(got.error().message, std::string("SOURCE_DATE_EPOCH is not a whole number of seconds: \"") + c.value + "\"");
    } else {
      EXPECT_EQ(*got, c.seconds);
    }
  }
}

}  // namespace
}  // namespace qorv::test
