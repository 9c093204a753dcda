/*
 * Splits a trusted comment at tabs into known fields, stopping at the first field that starts with
 * "comment:" and taking the rest of the text, tabs included, as the comment. Each field is matched
 * by prefix. Values that do not parse, and names seen a second time, are kept in other in their
 * order.
 */
#include "package/signing/trusted_comment.h"

#include <charconv>

namespace qorv::minisign {
namespace {

bool TakePrefix(std::string_view& field, std::string_view prefix) {
  // On a mismatch the view is left as it was; it is trimmed only on a match.
  if (field.substr(0, prefix.size()) != prefix) return false;
  field.remove_prefix(prefix.size());
  return true;
}

std::optional<int64_t> ParseTime(std::string_view digits) {
  int64_t value = 0;
  // Signs are refused here because from_chars alone would accept a leading minus.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow and trailing characters both fail, so "timestamp:12a" ends up in other.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One tab-separated field; a known name seen twice is kept as an unknown one.
void Take(TrustedCommentFields& fields, std::string_view field) {
  std::string_view value = field;
  if (TakePrefix(value, "timestamp:") && !fields.time) {
    if (const std::optional<int64_t> time = ParseTime(value)) {
      fields.time = time;
      return;
    }
  }
  // The view is reset because a matching prefix was already trimmed, even when its value was not
  // taken.
  value = field;
  if (TakePrefix(value, "file:") && fields.file.empty()) {
    fields.file = std::string(value);
    return;
  }
  value = field;
  if (TakePrefix(value, "identifier:") && fields.identifier.empty()) {
    fields.identifier = std::string(value);
    return;
  }
  if (field == "hashed") {
    fields.hashed = true;
  } else if (!field.empty()) {
    fields.other.emplace_back(field);
  }
}

}  // namespace

TrustedCommentFields ParseTrustedComment(std::string_view text) {
  TrustedCommentFields fields;
  for (;;) {
    std::string_view value = text;
    // The signer's comment comes last and may hold tabs of its own.
    if (TakePrefix(value, "comment:")) {
      fields.comment = std::string(value);
      break;
    }
    const size_t tab = text.find('\t');
    const std::string_view field = text.substr(0, tab);
    Take(fields, field);
    if (tab == std::string_view::npos) break;
    text.remove_prefix(tab + 1);
  }
  return fields;
}

}  // namespace qorv::minisign
