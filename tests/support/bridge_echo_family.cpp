#include "tests/support/bridge_echo_family.hpp"

#include <thread>

#include "bridge/arguments.hpp"
#include "bridge/channel.hpp"
#include "product/product_shell.hpp"

namespace plyx::testing {

bool EchoFamily::handle(const bridge::CommandCall& call) {
  const auto& command = call.command;
  if (command == "echo") {
    if (call.body.isBytes()) {
      // The bytes go back as they came, as an echo with nothing behind it
      // answers: the call is the dispatcher's own value and this its last
      // reader. A copy held a second body of the same size, and with two big
      // buffers freed per call the allocator returned them to the system, so
      // every later body was read into fresh pages.
      auto& bytes = const_cast<std::vector<std::uint8_t>&>(call.body.bytes());
      call.resolver.resolveBytes(std::move(bytes));
    } else {
      call.resolver.resolve(call.body.json());
    }
    return true;
  }
  if (command == "args") {
    auto count = bridge::arg<std::uint32_t>(call, "count");
    if (!count) return call.reject(count.error()), true;
    auto label = bridge::optionalArg<std::string>(call, "label");
    if (!label) return call.reject(label.error()), true;
    call.resolver.resolve({{"count", *count}, {"label", label->has_value() ? nlohmann::json(**label) : nullptr}});
    return true;
  }
  if (command == "later") {
    std::thread([resolver = call.resolver, body = call.body] {
      resolver.resolve(body.isJson() ? body.json() : nlohmann::json(nullptr));
    }).detach();
    return true;
  }
  if (command == "fail") {
    call.resolver.reject(call.body.isJson() ? call.body.json() : nlohmann::json("bytes"));
    return true;
  }
  if (command == "header") {
    auto name = bridge::arg<std::string>(call, "name");
    if (!name) return call.reject(name.error()), true;
    const auto* value = bridge::findHeader(call.headers, *name);
    call.resolver.resolve(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
    return true;
  }
  if (command == "stream" || command == "big") {
    if (!stream(call)) return true;
    call.resolver.resolve(nullptr);
    return true;
  }
  return false;
}

// Sends what the call asks for; the channel ends when it goes out of scope here.
bool EchoFamily::stream(const bridge::CommandCall& call) {
  const auto& command = call.command;
  {
    auto channel = bridge::channelArg(call, "channel");
    if (!channel) return call.reject(channel.error()), false;
    if (command == "big") {
      auto length = bridge::arg<std::uint32_t>(call, "length");
      if (!length) return call.reject(length.error()), false;
      (void)channel->send(std::string(*length, 'x'));
    } else {
      // Both lists are read before anything is sent, so a malformed `sizes` rejects the call with
      // no message delivered.
      auto messages = bridge::optionalArg<std::vector<nlohmann::json>>(call, "messages");
      if (!messages) return call.reject(messages.error()), false;
      auto sizes = bridge::optionalArg<std::vector<std::uint32_t>>(call, "sizes");
      if (!sizes) return call.reject(sizes.error()), false;
      for (const auto& message : messages->value_or(std::vector<nlohmann::json>{})) (void)channel->send(message);
      for (const auto size : sizes->value_or(std::vector<std::uint32_t>{})) {
        std::vector<std::uint8_t> bytes(size);
        // The pattern repeats every 251 bytes, not 256: a blob of 253 ends in 250, 0, 1, and
        // losing a 256-byte block shifts the values visibly.
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
        (void)channel->sendBytes(std::move(bytes));
      }
    }
  }
  return true;
}

std::shared_ptr<bridge::AccessAuthority> echoAuthority() {
  auto compiled = bridge::AccessAuthority::createCompiled(productCommandLists());
  auto table = std::make_shared<bridge::CommandAccessTable>(*(*compiled)->table());
  // "missing" is granted although handle() has no branch for it, so such a call gets past the
  // table and returns false there.
  for (const auto* command : {"echo", "args", "later", "fail", "header", "stream", "big", "missing"}) {
    bridge::AccessEntry entry;
    entry.context = bridge::AccessContext::local();
    entry.windows.emplace_back("main");
    table->allowed[std::string("plugin:echo|") + command].push_back(std::move(entry));
  }
  // A granted key of a family that is not registered.
  bridge::AccessEntry ghost;
  ghost.windows.emplace_back("main");
  table->allowed["plugin:ghost|run"].push_back(std::move(ghost));
  return bridge::AccessAuthority::create(std::make_shared<const bridge::ManifestList>((*compiled)->manifests()),
                                         std::move(table));
}

}  // namespace plyx::testing
