// Posted messages and the callback script: reading a posted text never
// crashes, and a callback script built from any accepted JSON text is one line
// that hands the value to runCallback.
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/carriers/callback_script.hpp"
#include "bridge/carriers/posted_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto call = readPostedMessage(text, "https://app.test/"); call) {
    if (!call->body.isJson()) std::abort();
    for (const auto& [name, value] : call->headers)
      if (name.empty() || value.find('\n') != std::string::npos) std::abort();
  }
  if (const auto script = formatCallbackScript(7, text); script) {
    constexpr std::string_view head = "window.__SHELL_INTERNALS__.runCallback(7, ";
    if (!script->starts_with(head) || !script->ends_with(")")) std::abort();
    // A text passed through JSON.parse sits in a single-quoted literal, which a raw line break would end.
    const bool quoted = std::string_view(*script).substr(head.size()).starts_with("JSON.parse('");
    if (quoted && script->find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
