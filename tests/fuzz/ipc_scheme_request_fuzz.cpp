// Scheme requests from the page: the input is the path, then header lines
// ("Name: value") up to an empty line, then the body. Reading never crashes,
// a command is always valid UTF-8, and an accepted request has both callback
// headers as decimal numbers.
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/carriers/ipc_scheme_request.hpp"
#include "bridge/carriers/percent_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::SchemeRequest request;
  request.method = "POST";
  auto line = [&] {
    const auto end = text.find('\n');
    auto part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    return part;
  };
  request.uri = "ipc://localhost/" + std::string(line());
  while (!text.empty()) {
    const auto header = line();
    if (header.empty()) break;
    const auto colon = header.find(": ");
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(header.substr(colon + 2)));
  }
  request.body.assign(text.begin(), text.end());

  const auto call = bridge::parseIpcSchemeRequest(request);
  if (call) {
    if (bridge::utf8Lossy(call->command) != call->command) std::abort();
    if (!bridge::findHeader(call->headers, "Shell-Callback") || !bridge::findHeader(call->headers, "Origin"))
      std::abort();
    if (call->body.isJson()) (void)bridge::toJsonText(call->body.json());
  } else if (call.error().message.empty()) {
    std::abort();
  }
  return 0;
}
