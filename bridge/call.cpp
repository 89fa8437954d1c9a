#include "bridge/call.hpp"

#include <strings.h>

namespace plyx::bridge {

const std::string* findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
  return nullptr;
}

std::string toJsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

Error nulByteAt(std::size_t index) {
  return Error{nlohmann::json::parse_error::create(101, index + 1, "syntax error - a JSON text holds no NUL byte",
                                                   nullptr)
                   .what()};
}

Error tooDeepAt(std::size_t index) {
  return Error{nlohmann::json::parse_error::create(
                   101, index + 1,
                   "syntax error - arrays and objects nested deeper than " + std::to_string(maxJsonDepth) +
                       " levels",
                   nullptr)
                   .what()};
}

// The offset of the first NUL byte, or of the bracket that opens one level
// more than maxJsonDepth; npos when there is neither. Brackets inside strings
// do not count. One pass, before the parser sees the text.
struct Refusal {
  std::size_t at = std::string_view::npos;
  bool nul = false;
};

Refusal scan(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return {i, true};
    if (inString) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxJsonDepth) return {i, false};
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return {};
}

}  // namespace

Result<nlohmann::json> parseJsonText(std::string_view text) {
  if (const auto refused = scan(text); refused.at != std::string_view::npos)
    return std::unexpected(refused.nul ? nulByteAt(refused.at) : tooDeepAt(refused.at));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Result<void> checkJsonText(std::string_view text) {
  if (const auto refused = scan(text); refused.at != std::string_view::npos)
    return std::unexpected(refused.nul ? nulByteAt(refused.at) : tooDeepAt(refused.at));
  if (nlohmann::json::accept(text)) return {};
  // Parsed again only to give the parser's own words on where the text went wrong.
  auto parsed = parseJsonText(text);
  return parsed ? fail("invalid JSON") : std::unexpected(parsed.error());
}

}  // namespace plyx::bridge
