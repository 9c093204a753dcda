#include "package/read/package_diff.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "package/format/package_format.h"
#include "package/read/name_clash_check.h"
#include "package/read/package_kind.h"
#include "package/read/package_reader.h"
#include "package/read/package_verifier.h"
#include "platform/fd.h"

namespace qorv {
namespace {

using Digest = std::array<uint8_t, 32>;

// One record of a package as the comparison sees it.
struct EntryFacts {
  std::string name;  // as extraction writes it
  bool folder = false;
  uint64_t size = 0;
  int64_t seconds = 0;
  Digest digest{};
};

struct PackageContents {
  std::string kind;
  Digest stub{};  // SHA-256 of the prefix of an Application
  std::vector<EntryFacts> entries;
};

struct MdContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~MdContext() { EVP_MD_CTX_free(ctx); }
  MdContext() = default;
  MdContext(const MdContext&) = delete;
  MdContext& operator=(const MdContext&) = delete;
};

// Takes the SHA-256 of one file's bytes on the worker that decodes its
// block; the digest lands in the file's own slot once the block checked out.
class DigestOutput final : public IBlockOutput {
 public:
  explicit DigestOutput(Digest& slot) : m_slot(slot) {
    if (!m_md.ctx || EVP_DigestInit_ex(m_md.ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  Status Put(const uint8_t* data, size_t count) override {
    EVP_DigestUpdate(m_md.ctx, data, count);
    return Status::Success();
  }
  Status Finish() override {
    EVP_DigestFinal_ex(m_md.ctx, m_slot.data(), nullptr);
    return Status::Success();
  }

 private:
  MdContext m_md;
  Digest& m_slot;
};

Status Stopped(const std::string& path) { return Status::Failure(path, 0, "stopped"); }

// The SHA-256 of the prefix, read in pieces.
Result<Digest> PrefixDigest(const CPackageReader& reader) {
  MdContext md;
  if (!md.ctx || EVP_DigestInit_ex(md.ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  std::vector<uint8_t> chunk(64 * 1024);
  for (uint64_t at = 0; at < reader.PrefixLength();) {
    const size_t want = size_t(std::min<uint64_t>(chunk.size(), reader.PrefixLength() - at));
    Result<size_t> got = ReadFullAt(reader.Handle(), chunk.data(), want, at, reader.Path());
    if (!got) return std::move(got).error();
    if (*got != want) return reader.Damaged("cannot read the prefix");
    EVP_DigestUpdate(md.ctx, chunk.data(), *got);
    at += *got;
  }
  Digest digest{};
  EVP_DigestFinal_ex(md.ctx, digest.data(), nullptr);
  return digest;
}

// Every record of the package with its facts, then every block decoded and
// checked as verify checks it, each file's digest taken on the way.
Result<PackageContents> ReadContents(const std::string& path, const DiffOptions& options) {
  Result<CPackageReader> opened = CPackageReader::Open(path);
  if (!opened) return opened.error();
  CPackageReader& reader = *opened;
  PackageContents contents;
  contents.kind = PackageKindOf(reader);
  if (contents.kind == "application") {
    Result<Digest> stub = PrefixDigest(reader);
    if (!stub) return stub.error();
    contents.stub = *stub;
  }
  std::vector<size_t> fileEntries;  // file number -> place in entries
  bool stopped = false;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    if (options.stop && options.stop()) return !(stopped = true);
    EntryFacts facts;
    facts.name = FoldedRecordName(rec.name);
    facts.folder = rec.folder;
    if (!rec.folder) {
      facts.size = rec.size;
      facts.seconds = UnixFromPackageTime(rec.modified);
      fileEntries.push_back(contents.entries.size());
    }
    contents.entries.push_back(std::move(facts));
    return true;
  });
  if (stopped) return Stopped(path);
  if (!walked) return walked;

  VerifyOptions verify;
  verify.stop = options.stop;
  verify.jobs = options.jobs;
  verify.identifier = false;
  // The slots stay where they are while the workers write into them: the
  // vector is not touched again until VerifyPackage has returned.
  verify.output = [&](const PackageRecord& rec, uint64_t n) -> Result<std::shared_ptr<IBlockOutput>> {
    if (n >= fileEntries.size() || contents.entries[fileEntries[n]].name != FoldedRecordName(rec.name)) {
      return reader.Damaged("the package changed while it was read");
    }
    return std::shared_ptr<IBlockOutput>(std::make_shared<DigestOutput>(contents.entries[fileEntries[n]].digest));
  };
  const VerifyResult checked = VerifyPackage(path, verify);
  if (!checked.ok()) return checked.status;
  if (checked.files != fileEntries.size()) return reader.Damaged("the package changed while it was read");
  std::sort(contents.entries.begin(), contents.entries.end(),
            [](const EntryFacts& x, const EntryFacts& y) { return x.name < y.name; });
  return contents;
}

EntryDifference Compare(const EntryFacts& a, const EntryFacts& b) {
  EntryDifference d;
  d.name = a.name;
  d.folderInA = a.folder;
  d.kind = a.folder != b.folder;
  if (!a.folder && !b.folder) {
    d.content = a.digest != b.digest;
    d.size = a.size != b.size;
    d.time = a.seconds != b.seconds;
  }
  return d;
}

// One walk over both sorted lists.
std::vector<EntryDifference> CompareEntries(const std::vector<EntryFacts>& a, const std::vector<EntryFacts>& b) {
  std::vector<EntryDifference> out;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].name < b[j].name)) {
      out.push_back({a[i].name, EntryDifference::Change::OnlyInA});
      out.back().folderInA = a[i++].folder;
    } else if (i == a.size() || b[j].name < a[i].name) {
      out.push_back({b[j++].name, EntryDifference::Change::OnlyInB});
    } else {
      const EntryDifference d = Compare(a[i++], b[j++]);
      if (d.kind || d.content || d.size || d.time) out.push_back(d);
    }
  }
  return out;
}

Result<PackageDiff> Diff(const std::string& a, const std::string& b, const DiffOptions& options) {
  Result<PackageContents> left = ReadContents(a, options);
  if (!left) return left.error();
  Result<PackageContents> right = ReadContents(b, options);
  if (!right) return right.error();
  PackageDiff diff;
  diff.kindA = left->kind;
  diff.kindB = right->kind;
  diff.stubCompared = diff.kindA == "application" && diff.kindB == "application";
  diff.stubDiffers = diff.stubCompared && left->stub != right->stub;
  diff.entriesA = left->entries.size();
  diff.entriesB = right->entries.size();
  diff.entries = CompareEntries(left->entries, right->entries);
  return diff;
}

}  // namespace

Result<PackageDiff> DiffPackages(const std::string& a, const std::string& b, const DiffOptions& options) {
  // A door of the package code, as verify and extract are: what still
  // throws (an allocation that fails) becomes the answer.
  try {
    return Diff(a, b, options);
  } catch (const std::exception& e) {
    return Status::Failure(a, 0, e.what());
  }
}

}  // namespace qorv
