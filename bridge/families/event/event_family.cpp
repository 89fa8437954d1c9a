/*
 * Answers the page's listen, unlisten, emit and emit_to commands by checking their arguments and
 * passing them on to one shared ListenerRegistry. Each handler rejects the call at its first bad
 * argument and resolves it only after its work has gone through. Listening touches two sides: a
 * script writes the entry in the page, then the registry records the same id. Emissions run the
 * other way, from the registry through deliverThrough into the pages. Set-up gives that registry
 * to the shell and its emitter, so page commands and shell events see the same listeners.
 */
#include "bridge/families/event/event_family.hpp"

#include "bridge/arguments.hpp"
#include "bridge/command_table.hpp"
#include "bridge/families/event/event_name.hpp"
#include "bridge/families/event/event_scripts.hpp"
#include "bridge/families/event/shell_event_emitter.hpp"
#include "bridge/page_eval.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

// The handlers read the event name through here, so no unchecked name reaches the registry or a
// script.
Result<std::string> eventArg(const CommandCall& call) {
  auto name = arg<std::string>(call, "event");
  if (!name) return name;
  if (!isValidEventName(*name)) return std::unexpected(invalidArgs(call.command, "event", invalidEventNameText));
  return name;
}

// A missing or null payload is delivered as null.
Result<nlohmann::json> payloadArg(const CommandCall& call) {
  return PLYX_TRY(optionalArg<nlohmann::json>(call, "payload")).value_or(nullptr);
}

void listen(const CommandCall& call, ListenerRegistry& registry) {
  auto event = eventArg(call);
  if (!event) return call.reject(event.error());
  auto target = arg<ListenerTarget>(call, "target");
  if (!target) return call.reject(target.error());
  auto handler = arg<std::uint32_t>(call, "handler");
  if (!handler) return call.reject(handler.error());

  // Taken only after all three arguments have passed, so a bad argument uses up no id; a failed
  // hand-over below does leave a gap.
  const EventId id = registry.nextId();
  const auto script = listenScript(*event, id, listenerTargetJson(*target), *handler);
  // The page's entry must exist before any delivery naming the id: both go
  // through the main thread's queue, in order.
  if (auto handed = evaluateInPage(call.shell, call.webview, script); !handed) return call.reject(handed.error());
  // Recorded only once the script was handed over, so a failure leaves no entry for a listener the
  // page never got.
  registry.addPageListener(call.webview->label, *event, id, std::move(*target));
  call.resolver.resolve(id);
}

void unlisten(const CommandCall& call, ListenerRegistry& registry) {
  auto event = eventArg(call);
  if (!event) return call.reject(event.error());
  auto id = arg<std::uint32_t>(call, "eventId");
  if (!id) return call.reject(id.error());
  // The caller's own label limits the removal to its own listeners; another web view's id matches
  // nothing and still resolves.
  registry.removePageListener(call.webview->label, *event, *id);
  call.resolver.resolve(nullptr);
}

void emitWith(const CommandCall& call, ListenerRegistry& registry, const std::string& event,
              const EmissionFilter& filter) {
  auto payload = payloadArg(call);
  if (!payload) return call.reject(payload.error());
  // On failure the call is rejected, though web views earlier in label order may already have
  // their script.
  if (auto sent = registry.emit(event, *payload, filter, deliverThrough(call.shell)); !sent)
    return call.reject(sent.error());
  call.resolver.resolve(nullptr);
}

void emit(const CommandCall& call, ListenerRegistry& registry) {
  auto event = eventArg(call);
  if (!event) return call.reject(event.error());
  emitWith(call, registry, *event, EmissionFilter::everyone());
}

void emitTo(const CommandCall& call, ListenerRegistry& registry) {
  // Read before the event, so when both are bad the target's error is reported.
  auto target = arg<ListenerTarget>(call, "target");
  if (!target) return call.reject(target.error());
  auto event = eventArg(call);
  if (!event) return call.reject(event.error());
  emitWith(call, registry, *event, EmissionFilter::toTarget(*target));
}

constexpr Command<ListenerRegistry> eventCommands[] = {
    {"listen", listen, Grant::byDefault},
    {"unlisten", unlisten, Grant::byDefault},
    {"emit", emit, Grant::byDefault},
    {"emit_to", emitTo, Grant::byDefault},
};

}  // namespace

DeliverToPage deliverThrough(const ShellHandle& shell) {
  // Captured weakly, so a stored copy of this function does not keep the shell alive.
  return [weak = WeakShellHandle(shell)](const std::string& webviewLabel, std::string script) -> Result<void> {
    const auto shell = weak.lock();
    if (!shell) return {};  // the shell has quit: there is no page left to deliver to
    return evaluateInPage(*shell, shell->webview(webviewLabel), std::move(script));
  };
}

bool EventFamily::handle(const CommandCall& call) { return runCommand(eventCommands, call, *registry_); }

std::optional<CommandList> EventFamily::commandList() const {
  return CommandList{"core:event", listedCommands(eventCommands)};
}

Result<void> EventFamily::setup(const ShellHandle& shell, const nlohmann::json&) {
  shell.manage(registry_);
  shell.setEventEmitter(std::make_shared<ShellEventEmitter>(WeakShellHandle(shell), registry_));
  return {};
}

}  // namespace plyx::bridge
