#pragma once
// The pattern-string grammar of URL patterns: tokens, the part list, and the
// regular expression a component's part list compiles to.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace plyx::bridge::urlpattern {

enum class TokenType { open, close, regexp, name, character, escapedChar, otherModifier, asterisk, end, invalidChar };

struct Token {
  TokenType type;
  std::size_t index;  // byte offset into the input
  std::string value;
};

// Strict rejects malformed escapes, names and groups; lenient turns them into
// invalid-char tokens (used when splitting a whole-URL pattern into components).
enum class TokenizePolicy { strict, lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { fixedText, regexp, segmentWildcard, fullWildcard };
enum class Modifier { none, optional, zeroOrMore, oneOrMore };

struct Part {
  PartType type;
  std::string value;  // the text, or the regular expression of a regexp part
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // "" or one character ("/" for paths, "." for hosts)
  std::string prefix;     // "" or "/"
  bool ignoreCase = false;
};

// Canonicalises fixed text of a component; fails on text the component cannot hold.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parsePatternString(std::string_view input, const Options& options,
                                             const EncodingCallback& encode);

struct CompiledRegexp {
  std::string source;               // ECMAScript source, anchored ^...$
  std::vector<std::string> names;   // one per capturing group, in order
};

CompiledRegexp generateRegexp(const std::vector<Part>& parts, const Options& options);

// Backslash-escapes the characters with a meaning in a pattern string.
std::string escapePatternString(std::string_view input);

}  // namespace plyx::bridge::urlpattern
