#pragma once
// Answers one page call exactly once, from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/call.hpp"

namespace plyx::bridge {

// Delivers an answer over the carrier the call came by: an HTTP reply, or a
// script evaluated in the page. Bound by the carrier to its web view and command.
using BridgeResponder = std::function<void(BridgeResponse response, CallbackId callback, CallbackId error)>;

// A cheap handle: copies share one answer slot, so a command may hand copies to
// other threads; the first answer through any copy is delivered, and answering
// again is a programming error (a no-op, and an assertion in debug builds).
class CallResolver {
 public:
  CallResolver(std::string command, CallbackId callback, CallbackId error, BridgeResponder responder);

  // Success with a serialisable value.
  void resolve(const nlohmann::json& value) const;
  // Success with raw bytes (an octet-stream answer on the scheme carrier).
  void resolveBytes(std::vector<std::uint8_t> bytes) const;
  // Error with a serialisable value; a text becomes a JSON string.
  void reject(const nlohmann::json& value) const;
  void reject(std::string_view text) const { reject(nlohmann::json(std::string(text))); }
  void reject(const std::string& text) const { reject(std::string_view(text)); }
  void reject(const char* text) const { reject(std::string_view(text)); }
  void respond(BridgeResponse response) const;

  bool answered() const;
  const std::string& command() const { return state_->command; }
  CallbackId callback() const { return state_->callback; }
  CallbackId error() const { return state_->error; }

 private:
  struct State {
    std::string command;
    CallbackId callback;
    CallbackId error;
    mutable std::mutex mutex;
    BridgeResponder responder;  // taken out on the first answer
  };
  std::shared_ptr<State> state_;
};

}  // namespace plyx::bridge
