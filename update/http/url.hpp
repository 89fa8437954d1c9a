#pragma once
// Absolute URLs, read with libcurl's URL parser and kept in its serialised form.

#include <expected>
#include <string>
#include <string_view>

namespace plyx::update {

struct ParsedUrl {
  std::string text;    // the serialised form
  std::string scheme;  // lower case
};

// Parses an absolute "scheme://" URL of any scheme. The error is the parser's
// text; a text without "scheme://" reads "relative URL without a base".
std::expected<ParsedUrl, std::string> parseUrl(std::string_view text);

}  // namespace plyx::update
