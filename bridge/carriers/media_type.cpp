/*
 * Parses a Content-Type value from left to right with a cursor and keeps just the lower-cased type
 * and subtype. Parameters must be well formed for the value to be accepted, but their contents are
 * discarded. peek() relies on its caller having checked done() first.
 */
#include "bridge/carriers/media_type.hpp"

namespace plyx::bridge {
namespace {

// ASCII only, whatever the process locale says.
constexpr bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTokenChar(char c) {
  if (isAsciiAlnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  bool done() const { return at >= text.size(); }
  char peek() const { return text[at]; }
  void skipSpace() {
    while (!done() && (peek() == ' ' || peek() == '\t')) ++at;
  }
  // May return an empty view, which the callers treat as a missing name or value. The view points
  // into `text`, which the offset arithmetic in mediaTypeEssence depends on.
  std::string_view token() {
    const auto start = at;
    while (!done() && isTokenChar(peek())) ++at;
    return text.substr(start, at - start);
  }
  // A quoted string with backslash escapes; false when it does not close.
  bool quoted() {
    ++at;  // the opening quote
    while (!done()) {
      const char c = peek();
      ++at;
      if (c == '"') return true;
      if (c == '\\') {
        if (done()) return false;
        // The escaped character is skipped unseen, so \" does not end the string.
        ++at;
      }
    }
    return false;
  }
};

}  // namespace

std::optional<std::string> mediaTypeEssence(std::string_view value) {
  Cursor in{value};
  in.skipSpace();
  const auto type = in.token();
  if (type.empty() || in.done() || in.peek() != '/') return std::nullopt;
  ++in.at;
  const auto subtype = in.token();
  if (subtype.empty()) return std::nullopt;
  in.skipSpace();
  while (!in.done()) {
    if (in.peek() != ';') return std::nullopt;
    ++in.at;
    in.skipSpace();
    if (in.done()) break;  // a trailing ';'
    // No blanks are allowed around '=': in "a/b; c =d" the token "c" is followed by a space, and
    // the whole value is refused.
    if (in.token().empty() || in.done() || in.peek() != '=') return std::nullopt;
    ++in.at;
    if (in.done()) return std::nullopt;
    if (in.peek() == '"') {
      if (!in.quoted()) return std::nullopt;
    } else if (in.token().empty()) {
      return std::nullopt;
    }
    in.skipSpace();
  }
  // The token view points into `value`, so the pointer difference is the offset of the type past
  // any leading blanks. " Text/HTML;a=b" gives offset 1 and length 4 + 1 + 4 = 9, hence
  // "text/html".
  std::string essence(value.substr(type.data() - value.data(), type.size() + 1 + subtype.size()));
  for (char& c : essence) c = asciiLower(c);
  return essence;
}

}  // namespace plyx::bridge
