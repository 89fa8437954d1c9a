// Posted messages and the callback script: reading a posted text never
// crashes, and a callback script built from any accepted JSON text is one line
// that hands the value to runCallback.
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/callback_script.hpp"
#include "bridge/posted_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto call = readPostedMessage(text, "https://app.test/"); call) {
    if (!call->body.isJson()) std::abort();
    for (const auto& [name, value] : call->headers)
      if (name.empty() || value.find('\n') != std::string::npos) std::abort();
  }
  if (const auto script = formatCallbackScript(7, text); script) {
    if (!script->starts_with("window.__SHELL_INTERNALS__.runCallback(7, ") || !script->ends_with(")")) std::abort();
    if (script->find("JSON.parse('") != std::string::npos && script->find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
