#include "bridge/access/label_pattern.hpp"

#include <fnmatch.h>

namespace plyx::bridge {

LabelPattern::LabelPattern(std::string pattern)
    : pattern_(std::move(pattern)), literal_(pattern_.find_first_of("*?[\\") == std::string::npos) {}

bool LabelPattern::matches(std::string_view label) const {
  if (literal_) return label == pattern_;
  // fnmatch stops at a NUL, which would let "main\0x" pass as "main".
  if (label.find('\0') != std::string_view::npos) return false;
  return fnmatch(pattern_.c_str(), std::string(label).c_str(), 0) == 0;
}

}  // namespace plyx::bridge
