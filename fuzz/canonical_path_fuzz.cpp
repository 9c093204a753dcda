// libFuzzer target: any bytes as a path. Combining must never crash, and the
// conversion UTF-8 -> path text -> UTF-8 must give back the very bytes, for
// valid text and raw bytes alike.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "package/names/canonical_path.h"
#include "platform/unicode.h"

using qorv::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Require(qorv::PathToUtf8(qorv::PathFromUtf8(bytes)) == bytes, "UTF-8 -> path -> UTF-8 is the identity");
  if (qorv::IsValidUtf8(bytes)) {
    Require(qorv::PathFromUtf8(bytes) == qorv::Utf8ToUtf16(bytes), "valid text converts as plain UTF-16");
  }

  // The input as two paths, the second combined onto the first.
  const size_t cut = bytes.find('\0');
  qorv::CCanonicalPath path;
  path.Combine(bytes.substr(0, cut));
  const size_t root = path.RootLength();
  Require(root <= path.Text().size(), "the root lies inside the text");
  if (cut != std::string_view::npos) path.Combine(bytes.substr(cut + 1));
  Require(path.RootLength() <= path.Text().size(), "the root lies inside the text");

  // A canonical POSIX path is a fixed point. (A name that starts with a
  // backslash reads as a UNC root when written after "/", so those are left out.)
  if (path.IsPosix() && path.Text().find(u'\\') == std::u16string::npos) {
    qorv::CCanonicalPath again;
    again.Combine(path.Text());
    Require(again.Text() == path.Text(), "a canonical POSIX path canonicalises to itself");
  }
  Require(qorv::PathToUtf8(qorv::PathFromUtf8(path.Utf8())) == path.Utf8(), "the result round-trips");

  path.AddTrailingSeparator();
  path.RemoveLastComponent(true);
  Require(path.RootLength() <= path.Text().size(), "the root lies inside the text");
  return 0;
}
