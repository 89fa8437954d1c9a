#pragma once
// A compiled regular expression whose every match does bounded work.
//
// URL patterns hold regular-expression groups written by the maker, and the
// addresses they are matched against come from pages. A backtracking matcher
// without a bound lets a pattern such as "(?:a|aa)+b" run for minutes on an
// address of a hundred characters; this one gives up with an error instead.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

struct pcre2_real_code_8;

namespace plyx::bridge {

class BoundedRegex {
 public:
  // The captures 1..n of a match; no value for a group that took no part.
  using Captures = std::vector<std::optional<std::string>>;

  // ECMAScript syntax as URL patterns use it (groups, classes, escapes,
  // lookaround); constructs other engines add, such as possessive
  // quantifiers, atomic groups or inline options, are refused.
  static Result<BoundedRegex> compile(std::string_view source, bool ignoreCase);

  // Whether the whole subject matches, with its captures; fails when the
  // match would take more than its bound of steps or memory.
  Result<std::optional<Captures>> match(std::string_view subject) const;

 private:
  explicit BoundedRegex(std::shared_ptr<const pcre2_real_code_8> code) : code_(std::move(code)) {}
  std::shared_ptr<const pcre2_real_code_8> code_;  // immutable once compiled: shared between copies and threads
};

}  // namespace plyx::bridge
