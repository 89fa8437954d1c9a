#pragma once
// A window or web view label pattern: shell-style wildcards (*, ?, [...]),
// matched case-sensitively against the whole label.

#include <string>
#include <string_view>

namespace plyx::bridge {

class LabelPattern {
 public:
  // Prepared once: a pattern without wildcard characters is compared as text.
  explicit LabelPattern(std::string pattern);

  bool matches(std::string_view label) const;
  const std::string& text() const { return pattern_; }
  bool operator==(const LabelPattern& other) const { return pattern_ == other.pattern_; }

 private:
  std::string pattern_;
  bool literal_ = false;
};

}  // namespace plyx::bridge
