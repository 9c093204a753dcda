#include "package/names/wildcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qorv {
namespace {

// The rule transcribed literally, exponential but exact; the real function
// must agree with it everywhere.
bool Reference(std::string_view name, std::string_view pattern) {
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  while (!name.empty()) {
    if (pattern.empty()) return false;
    const char c = pattern.front();
    if (c == '*') {
      for (size_t k = 1; k <= name.size(); ++k)
        if (Reference(name.substr(k), pattern.substr(1))) return true;
      return false;
    }
    if (c != '?' && fold(name.front()) != fold(c)) return false;
    name.remove_prefix(1);
    pattern.remove_prefix(1);
  }
  return pattern.find_first_not_of("*?") == std::string_view::npos;
}

TEST(WildcardTest, DocumentedResults) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } const cases[] = {
      {".txt", "*.txt", false},   // '*' in the middle needs one character
      {"a.txt", "*.txt", true},
      {"ab", "a*b", false},
      {"axb", "a*b", true},
      {"abc", "abc?", true},      // trailing '?' may stand for nothing
      {"abc", "abc*", true},
      {"a", "a*", true},          // the examples the documents give
      {"a", "a?", true},
      {"abc", "abc?x", false},
      {"a.", "*.*", true},
      {"a.b", "*.*", true},
      {"ab", "*.*", false},
      {"", "", true},
      {"a", "", false},
      {"", "*", true},
      {"old.bak", "*.bak", true},
      {".bak", "*.bak", false},
      {"data1", "DATA?", true},
      {"data", "DATA?", true},
      {"data12", "DATA?", false},
      {"README.TXT", "readme.txt", true},
      {"\xC3\x84", "\xC3\xA4", false},  // only A-Z fold
      {"abc", "a?c", true},
      {"abc", "abcd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(WildcardTest, AgreesWithTheRuleOnEverySmallInput) {
  auto all = [](const std::string& alphabet, size_t maxLength) {
    std::vector<std::string> out{""};
    for (size_t begin = 0, len = 1; len <= maxLength; ++len) {
      const size_t end = out.size();
      for (size_t i = begin; i < end; ++i)
        for (char c : alphabet) out.push_back(out[i] + c);
      begin = end;
    }
    return out;
  };
  const auto names = all("aB.", 4);
  const auto patterns = all("ab*?.", 4);
  size_t checked = 0;
  for (const auto& n : names)
    for (const auto& p : patterns) {
      ASSERT_EQ(MatchWildcard(n, p), Reference(n, p)) << '"' << n << "\" ~ \"" << p << '"';
      ++checked;
    }
  EXPECT_EQ(checked, names.size() * patterns.size());
}

TEST(WildcardTest, HostilePatternsStayFast) {
  const std::string name(4000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchWildcard(name, "*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchWildcard(name + "b", "*a*a*a*a*a*a*a*b"));
  EXPECT_FALSE(MatchWildcard(name, std::string(200, '*') + "b"));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
}

}  // namespace
}  // namespace qorv
