#include "bridge/carriers/callback_script.hpp"

#include "core/try.hpp"


namespace plyx::bridge {
namespace {

// JSON.parse('<text>'): the text inside a single-quoted literal. Line breaks
// between tokens are legal JSON but end a string literal, so they are escaped too.
std::string parseExpression(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 16 + 16);
  out += "JSON.parse('";
  for (const char c : json) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += "')";
  return out;
}

}  // namespace

Result<std::string> formatCallbackScript(CallbackId id, std::string_view json) {
  // Only a whole, valid JSON text may become part of the script.
  PLYX_TRY(checkJsonText(json));
  std::string script = "window.__SHELL_INTERNALS__.runCallback(";
  script += std::to_string(id);
  script += ", ";
  if (json.size() > callbackInlineLimit && (json.front() == '{' || json.front() == '[')) {
    auto expression = parseExpression(json);
    if (expression.size() <= callbackParseExpressionLimit) {
      script += expression;
    } else {
      script.append(json);
    }
  } else {
    script.append(json);
  }
  script += ')';
  return script;
}

}  // namespace plyx::bridge
