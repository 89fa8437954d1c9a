#pragma once
// Path arithmetic for the page, by the shell's path rules: `/` separates, a
// path beginning with `/` is absolute, `..` never climbs above where the path
// starts. Pure functions of their text (resolve takes the current directory).

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace plyx::bridge::path {

// The separator of path components and the delimiter of path lists ($PATH).
inline constexpr std::string_view separator = "/";
inline constexpr std::string_view delimiter = ":";

enum class ComponentKind { Root, CurrentDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;
  bool operator==(const Component&) const = default;
};

// The components of a path: a leading root, a leading "." (only there), "..",
// and normal names; repeated separators and inner "." give nothing.
std::vector<Component> components(std::string_view path);

// Lexical normalisation: root, drop ".", ".." removes the last component
// (never above the start), names joined with "/".
std::string normalizeLexically(std::string_view path);

std::string join(const std::vector<std::string>& paths);
std::string normalize(std::string_view path);
// Fails only when the current directory could not be read (its text, already prefixed).
Result<std::string> resolve(const std::vector<std::string>& paths, const Result<std::string>& currentDirectory);
Result<std::string> dirname(std::string_view path);
Result<std::string> extname(std::string_view path);
Result<std::string> basename(std::string_view path, const std::string* ext);
bool isAbsolute(std::string_view path);

// Appends by path joining: an absolute `tail` replaces `base`.
std::string push(std::string base, std::string_view tail);

}  // namespace plyx::bridge::path
