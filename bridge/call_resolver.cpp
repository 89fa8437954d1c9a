/*
 * Carries the one answer of a page call from whichever thread produces it to the carrier's
 * responder. The resolve and reject forms wrap their value as a BridgeResponse and meet in
 * respond, which empties the shared responder slot under the mutex. An empty slot is what
 * answered() reports.
 */
#include "bridge/call_resolver.hpp"

#include <cassert>

namespace plyx::bridge {

CallResolver::CallResolver(std::string command, CallbackId callback, CallbackId error, BridgeResponder responder)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->callback = callback;
  state_->error = error;
  state_->responder = std::move(responder);
}

void CallResolver::resolve(const nlohmann::json& value) const { respond(BridgeResponse::ok(toJsonText(value))); }

void CallResolver::resolveBytes(std::vector<std::uint8_t> bytes) const {
  respond(BridgeResponse::okBytes(std::move(bytes)));
}

void CallResolver::reject(const nlohmann::json& value) const { respond(BridgeResponse::failure(value)); }

void CallResolver::respond(BridgeResponse response) const {
  BridgeResponder responder;
  {
    std::lock_guard lock(state_->mutex);
    responder = std::move(state_->responder);
    // A moved-from std::function is left in an unspecified state, so the slot is cleared
    // explicitly; answered() and a second respond both test it for empty.
    state_->responder = nullptr;
  }
  // The responder runs outside the lock: it may block on the page's carrier.
  assert(responder && "a page call was answered twice");
  if (responder) responder(std::move(response), state_->callback, state_->error);
}

bool CallResolver::answered() const {
  std::lock_guard lock(state_->mutex);
  return !state_->responder;
}

}  // namespace plyx::bridge
