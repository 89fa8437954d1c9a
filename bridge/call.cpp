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

}  // namespace

Result<nlohmann::json> parseJsonText(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) return std::unexpected(nulByteAt(nul));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Result<void> checkJsonText(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) return std::unexpected(nulByteAt(nul));
  if (nlohmann::json::accept(text)) return {};
  // Parsed again only to give the parser's own words on where the text went wrong.
  auto parsed = parseJsonText(text);
  return parsed ? fail("invalid JSON") : std::unexpected(parsed.error());
}

}  // namespace plyx::bridge
