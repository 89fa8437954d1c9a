/*
 * Keeps page and native listeners in two stores under one mutex and sends each emission to both.
 * Page listeners sit in nested maps, and removal prunes emptied levels, so a name found there has
 * at least one listener. An emission hands out the page scripts and copies the matching native
 * listeners under the lock, then calls those copies after releasing it.
 */
#include "bridge/families/event/listener_registry.hpp"

#include <algorithm>

#include "bridge/call.hpp"
#include "bridge/families/event/event_scripts.hpp"

namespace plyx::bridge {

void ListenerRegistry::addPageListener(const std::string& webviewLabel, const std::string& event, EventId id,
                                       ListenerTarget target) {
  std::lock_guard lock(mutex_);
  // Both lookups create a missing level, so the first listener of a web view or name needs no
  // special case.
  pages_[webviewLabel][event].push_back({id, std::move(target)});
}

void ListenerRegistry::removePageListener(const std::string& webviewLabel, const std::string& event, EventId id) {
  std::lock_guard lock(mutex_);
  const auto page = pages_.find(webviewLabel);
  if (page == pages_.end()) return;
  const auto named = page->second.find(event);
  if (named == page->second.end()) return;
  std::erase_if(named->second, [id](const PageListener& each) { return each.id == id; });
  // A web view without listeners of a name gets no delivery script for it.
  if (named->second.empty()) page->second.erase(named);
  // Checked after the name is erased, since only that can leave the web view's map empty.
  if (page->second.empty()) pages_.erase(page);
}

EventId ListenerRegistry::listenNative(const std::string& event, ListenerTarget target, NativeListener listener) {
  const EventId id = nextId();
  std::lock_guard lock(mutex_);
  natives_.push_back({id, event, std::move(target), std::move(listener)});
  return id;
}

// An emission that has already copied this listener can still call it after this returns.
void ListenerRegistry::unlistenNative(EventId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(natives_, [id](const Native& each) { return each.id == id; });
}

Result<void> ListenerRegistry::emit(const std::string& event, const nlohmann::json& payload,
                                    const EmissionFilter& filter, const DeliverToPage& deliver) {
  // Serialised once; every web view gets the same text.
  return emit(event, payload, toJsonText(payload), filter, deliver);
}

// Pages get payloadText and native listeners get payload; nothing here compares the two, so the
// caller must keep them equal in content.
Result<void> ListenerRegistry::emit(const std::string& event, const nlohmann::json& payload,
                                    const std::string& payloadText, const EmissionFilter& filter,
                                    const DeliverToPage& deliver) {
  std::vector<NativeListener> natives;
  {
    // The deliver function and the filter run while this lock is held, so they must not call back
    // into a locking method. A failed delivery returns before native listeners are collected, so
    // none of them runs.
    std::lock_guard lock(mutex_);
    for (const auto& [label, byName] : pages_) {
      const auto named = byName.find(event);
      if (named == byName.end()) continue;
      std::vector<EventId> ids;
      for (const auto& listener : named->second)
        if (filter.selects(listener.target)) ids.push_back(listener.id);
      // Handing the script over only queues it for the main thread.
      if (auto handed = deliver(label, deliveryScript(event, payloadText, ids)); !handed) return handed;
    }
    for (const auto& native : natives_)
      if (native.event == event && filter.selects(native.target)) natives.push_back(native.listener);
  }
  // The lock is released by now, so a listener may add or remove listeners, or emit again, without
  // deadlock.
  for (const auto& listener : natives) listener(event, payload);
  return {};
}

bool ListenerRegistry::anyPageListener(const std::string& event,
                                       const std::function<bool(const ListenerTarget&)>& test) const {
  // Held while test runs, so test must not call a locking method of this registry.
  std::lock_guard lock(mutex_);
  for (const auto& [label, byName] : pages_) {
    const auto named = byName.find(event);
    if (named == byName.end()) continue;
    if (std::ranges::any_of(named->second, [&](const PageListener& each) { return test(each.target); })) return true;
  }
  return false;
}

}  // namespace plyx::bridge
