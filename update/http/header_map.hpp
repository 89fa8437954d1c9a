#pragma once
// Request headers: names compared case-insensitively, values opaque bytes,
// kept in insertion order.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plyx::update {

class HeaderMap {
 public:
  // Replaces every earlier value of `name`.
  void set(std::string name, std::string value);
  // Keeps earlier values of `name`; all are sent.
  void append(std::string name, std::string value);
  bool contains(std::string_view name) const;

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  bool operator==(const HeaderMap&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace plyx::update
