#pragma once
// One page call as the bridge carries it, from either carrier, and its answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "app/platform/web_view.hpp"

namespace plyx::bridge {

// Names a page-side callback. The page draws these at random; the shell never does.
using CallbackId = std::uint32_t;

// Request headers, in the order received; a name may repeat.
using Headers = platform::HttpHeaders;

// The first value of a header, names compared without regard to case.
const std::string* findHeader(const Headers& headers, std::string_view name);

// A call's payload: a JSON value, or raw bytes as the page sent them.
class BridgeBody {
 public:
  BridgeBody() : value_(nlohmann::json::object()) {}
  BridgeBody(nlohmann::json value) : value_(std::move(value)) {}
  BridgeBody(std::vector<std::uint8_t> bytes) : value_(std::move(bytes)) {}

  bool isJson() const { return std::holds_alternative<nlohmann::json>(value_); }
  bool isBytes() const { return !isJson(); }
  const nlohmann::json& json() const { return std::get<nlohmann::json>(value_); }
  const std::vector<std::uint8_t>& bytes() const { return std::get<std::vector<std::uint8_t>>(value_); }

 private:
  std::variant<nlohmann::json, std::vector<std::uint8_t>> value_;
};

struct BridgeRequest {
  std::string command;      // the full key, e.g. "plugin:window|title"
  CallbackId callback = 0;  // receives a success value
  CallbackId error = 0;     // receives an error value
  std::string pageAddress;  // the Origin of a scheme request, the posting frame's address of a message
  BridgeBody body;
  Headers headers;
  std::string invokeKey;  // the key the page sent
};

// The answer to one call: JSON text (already serialised), raw bytes, or an error value.
struct BridgeResponse {
  enum class Kind { json, bytes, error };

  Kind kind = Kind::json;
  std::string jsonText;              // Kind::json
  std::vector<std::uint8_t> bytes;   // Kind::bytes
  nlohmann::json errorValue;         // Kind::error

  static BridgeResponse ok(std::string jsonText) { return {Kind::json, std::move(jsonText), {}, {}}; }
  static BridgeResponse okBytes(std::vector<std::uint8_t> bytes) { return {Kind::bytes, {}, std::move(bytes), {}}; }
  static BridgeResponse failure(nlohmann::json value) { return {Kind::error, {}, {}, std::move(value)}; }
};

// Serialises a value for the page: invalid UTF-8 in strings becomes U+FFFD
// instead of an exception.
std::string toJsonText(const nlohmann::json& value);

// Arrays and objects nested deeper than this are refused: every reader and
// writer of a value walks it recursively, so a page could exhaust the stack.
inline constexpr std::size_t maxJsonDepth = 512;

// Reads a whole JSON text; the error is the parser's text. The parser takes a
// NUL byte for the end of its input and would ignore whatever follows, so a
// text holding one is refused here (no JSON text holds one); so is a text
// nested deeper than maxJsonDepth.
Result<nlohmann::json> parseJsonText(std::string_view text);
// The same check without building the value.
Result<void> checkJsonText(std::string_view text);

}  // namespace plyx::bridge
