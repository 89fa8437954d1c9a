#pragma once
// Calls of the command families through the whole bridge, as the hosted page
// makes them: a scheme request with the invoke key, answered as JSON text.

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/headless/headless_window.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::testing {

using test::bodyText;
using test::headerOf;
using test::pagePost;
using test::TestShell;

struct Answer {
  bool ok = false;
  std::string text;  // the JSON text exactly as sent, so key order shows
  bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << (answer.ok ? "ok " : "error ") << answer.text;
}

inline Answer ok(std::string text) { return {true, std::move(text)}; }
inline Answer error(const std::string& message) { return {false, nlohmann::json(message).dump()}; }

// The shell's backend, for the test controls; main thread only.
inline platform::headless::HeadlessPlatform& headless(TestShell& shell) { return shell.platform(); }

// The main window (titled by the record); main thread only.
inline platform::headless::HeadlessWindow* mainWindow(TestShell& shell) { return headless(shell).window("Plyx"); }

inline Answer callCommand(TestShell& shell, const std::string& command,
                          const nlohmann::json& body = nlohmann::json::object()) {
  const auto reply = shell.send(pagePost(command, body.dump()));
  if (!reply) return {false, "<no answer>"};
  return {headerOf(*reply, "Shell-Response") == "ok", bodyText(*reply)};
}

// One delivery of an emission into a page, read back from its script.
struct Delivery {
  std::string event;
  nlohmann::json payload;
  std::vector<std::uint32_t> ids;
};

inline std::optional<Delivery> readDelivery(const std::string& script) {
  static const std::regex form(
      R"(^\(function \(\) \{ const deliver = window\['__internal_unstable_listeners_function_id__'\]; if \(deliver\) deliver\(\{event: '(.*)', payload: (.*)\}, \[([0-9,]*)\]\); \}\)\(\)$)");
  std::smatch match;
  if (!std::regex_match(script, match, form)) return std::nullopt;
  Delivery delivery{match[1], nlohmann::json::parse(match[2].str()), {}};
  const std::string ids = match[3];
  for (std::size_t at = 0; at < ids.size();) {
    const auto comma = std::min(ids.find(',', at), ids.size());
    delivery.ids.push_back(static_cast<std::uint32_t>(std::stoul(ids.substr(at, comma - at))));
    at = comma + 1;
  }
  return delivery;
}

// The deliveries among the scripts evaluated since `before`.
inline std::vector<Delivery> deliveriesSince(TestShell& shell, std::size_t before) {
  std::vector<Delivery> found;
  for (const auto& script : shell.scriptsSince(before))
    if (auto delivery = readDelivery(script)) found.push_back(std::move(*delivery));
  return found;
}

}  // namespace plyx::testing
