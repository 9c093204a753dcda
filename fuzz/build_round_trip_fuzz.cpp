// libFuzzer target: the input describes a folder tree (names from a mixed
// alphabet with upper case, blanks, dots and characters outside the basic
// plane; contents of any bytes). The tree is loaded as the wizard loads a
// folder; when the checks before a build pass, it is built, verified and
// extracted, and every file must come back with its bytes, under its Name.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "package/build/build_thread.h"
#include "package/names/canonical_path.h"
#include "package/read/package_extractor.h"
#include "package/read/package_verifier.h"
#include "package/project/project.h"
#include "package/project/project_build_settings.h"

using qorv::fuzz::Require;

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::string_view Bytes(size_t n) {
    n = std::min(n, m_size - m_pos);
    const auto* p = reinterpret_cast<const char*>(m_data + m_pos);
    m_pos += n;
    return {p, n};
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

const char* const kAlphabet[] = {"a", "B", "c", "D", "e", "1", "2", " ", ".", "-", "_", "~",
                                 "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x93\x81", "\xF0\x9F\x98\x80"};

std::string Name(Input& in) {
  const size_t length = 1 + in.Byte() % 8;
  std::string name;
  for (size_t i = 0; i < length; ++i) name += kAlphabet[in.Byte() % std::size(kAlphabet)];
  if (name == "." || name == "..") name += "x";
  return name;
}

// Makes the tree below root; returns false when the input asks for
// something the file system refuses (the case is then of no interest).
void MakeTree(Input& in, const std::string& root) {
  std::vector<std::string> folders = {root};
  for (int entries = 0; !in.Empty() && entries < 40; ++entries) {
    const uint8_t kind = in.Byte();
    const std::string parent = folders[kind % folders.size()];
    const std::string path = parent + "/" + Name(in);
    if (kind & 0x80) {
      if (::mkdir(path.c_str(), 0777) == 0) folders.push_back(path);
    } else {
      const size_t length = in.Byte() | (size_t(in.Byte() & 0x0F) << 8);
      struct stat st{};
      if (::lstat(path.c_str(), &st) != 0) qorv::fuzz::WriteBytes(path, in.Bytes(length));
    }
  }
}

struct QuietLog : qorv::IBuildLog {
  std::string text;
  bool Log(const std::string& t) override {
    text += t;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = qorv::fuzz::ScratchFolder() + "/trip";
  static const std::string src = root + "/src", out = root + "/out", package = root + "/p.tvl";
  ::mkdir(root.c_str(), 0777);
  qorv::fuzz::EmptyFolder(root);
  ::mkdir(src.c_str(), 0777);

  Input in(data, size);
  MakeTree(in, src);

  qorv::CProject project;
  qorv::CCanonicalPath path;
  path.Combine(std::string_view(src));
  Require(project.LoadSourceFolder(path), "the scratch folder loads");
  project.SetKind(qorv::OutputKind::Library);
  project.SetOutput(package);
  if (!project.CheckBeforeBuild().Passed()) return 0;

  // Every row passed the checks, so the words for a problem are never asked for.
  qorv::CProjectBuildSettings settings(project, [](const qorv::SourceRow&) { return std::string("cannot be packed"); });
  QuietLog log;
  qorv::CBuildThread worker({}, "");
  worker.SetStartDelay(std::chrono::milliseconds(0));
  worker.Run(settings, log);
  Require(worker.Succeeded(), "a folder that passes the checks builds");

  const qorv::VerifyResult verified = qorv::VerifyPackage(package);
  Require(verified.ok(), "a built package verifies");
  Require(verified.identifier == worker.Identifier(), "the build prints the package's identifier");
  const qorv::Result<qorv::ExtractSummary> extracted = qorv::ExtractPackage(package, out);
  Require(extracted.has_value(), "a built package extracts");

  size_t files = 0;
  const qorv::CSourceList& list = project.List();
  for (size_t i = 0; i < list.RowCount(); ++i) {
    const qorv::SourceRow& row = list.Row(i);
    if (!row.checked) continue;
    std::string extracted = row.name;
    for (char& c : extracted) c = c == '\\' ? '/' : c;
    struct stat st{};
    Require(::lstat((out + "/" + extracted).c_str(), &st) == 0, "every item comes back under its Name");
    if (row.folder) {
      Require(S_ISDIR(st.st_mode), "a folder comes back as a folder");
      continue;
    }
    ++files;
    Require(qorv::fuzz::ReadBytes(out + "/" + extracted) == qorv::fuzz::ReadBytes(src + "/" + row.realPath),
            "every file comes back with its bytes");
  }
  Require(files == verified.files, "the package holds the checked files, no more");
  return 0;
}
