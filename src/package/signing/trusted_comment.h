// The fields of a package signature's trusted comment, as PackageTrustedComment
// writes them ("timestamp:N<TAB>file:NAME<TAB>identifier:ID<TAB>hashed", then
// "<TAB>comment:TEXT"), so a window can show each one on its own. The text
// comes from the signature file: anything it does not know is kept as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::minisign {

struct TrustedCommentFields {
  std::optional<int64_t> time;  // seconds since 1970 (UTC)
  std::string file;
  std::string identifier;
  std::string comment;  // the signer's own text, tabs and all
  bool hashed = false;  // the signature covers a hash of the file
  std::vector<std::string> other;  // fields not known, in their order
};

TrustedCommentFields ParseTrustedComment(std::string_view text);

}  // namespace qorv::minisign
