// libFuzzer target, structure-aware: the input is the plain index of a
// package (its records and terminator, after the 512-byte header), which is
// enciphered under the package key and put behind three well-formed blocks.
// So almost every input decodes, and verify, list and extract all see real
// records. Extraction goes into a scratch folder; nothing may appear or
// change outside it, and it may succeed only for a package verify accepts.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "fuzz_support.h"
#include "package/read/package_extractor.h"
#include "package/read/package_verifier.h"
#include "support/package_composer.h"

using qorv::fuzz::Require;

namespace {

struct Scene {
  std::string root = qorv::fuzz::ScratchFolder() + "/index";
  std::string package = root + "/p.tvl";
  std::string out = root + "/out";
  std::string outside;  // the tree outside out/, as it must stay
  qorv::test::CPackageComposer composer;

  Scene() {
    ::mkdir(root.c_str(), 0777);
    ::mkdir(out.c_str(), 0777);
    qorv::fuzz::WriteBytes(root + "/sentinel.txt", "must not change");
    // Blocks at 16 (5 bytes), after it (3000 bytes) and an empty one.
    composer.AddBlock("alpha");
    composer.AddBlock(std::string(3000, 'q'));
    composer.AddBlock("");
  }
};

std::string OutsideTree(const Scene& s) {
  std::string tree = qorv::fuzz::DescribeTree(s.root);
  // Everything below out/ may change; the rest may not.
  std::string kept;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    if (line != "out" && line.rfind("out/", 0) != 0) kept += line + "\n";
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  const std::string bytes = scene.composer.Finish(std::string_view(reinterpret_cast<const char*>(data), size));
  qorv::fuzz::WriteBytes(scene.package, bytes);
  qorv::fuzz::EmptyFolder(scene.out);
  if (scene.outside.empty()) scene.outside = OutsideTree(scene);

  const qorv::VerifyResult verified = qorv::VerifyPackage(scene.package);

  std::ostringstream out, err;
  const int listed = qorv::cli::RunCli({"list", scene.package}, out, err);
  Require(out.str().find('\x1B') == std::string::npos, "list never prints an escape character");
  if (verified.ok()) Require(listed == 0, "list reads every package verify accepts");
  qorv::cli::RunCli({"list", "--json", scene.package}, out, err);

  const qorv::Result<qorv::ExtractSummary> summary = qorv::ExtractPackage(scene.package, scene.out);
  const bool extracted = summary.has_value();
  if (extracted) Require(summary->files == verified.files, "extraction writes the files verify counted");
  if (extracted) Require(verified.ok(), "extraction succeeds only for a package verify accepts");
  Require(OutsideTree(scene) == scene.outside, "nothing outside the target folder appears or goes");
  Require(qorv::fuzz::ReadBytes(scene.package) == bytes, "the package is never changed");
  Require(qorv::fuzz::ReadBytes(scene.root + "/sentinel.txt") == "must not change", "files outside are never changed");
  return 0;
}
