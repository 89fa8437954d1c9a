#pragma once
// Every event listener of the application: the page listeners of each web
// view and the shell's native listeners, under one mutex. All listeners draw
// their ids from one lock-free counter, so ids are never reused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "bridge/families/event/emission_filter.hpp"
#include "bridge/families/event/listener_target.hpp"

namespace plyx::bridge {

using EventId = std::uint32_t;

// Hands a delivery script to one web view; fails when it cannot be dispatched.
using DeliverToPage = std::function<Result<void>(const std::string& webviewLabel, std::string script)>;
// A native listener: the event name and the payload.
using NativeListener = std::function<void(const std::string& event, const nlohmann::json& payload)>;

class ListenerRegistry {
 public:
  // The next id; consumed whether or not the registration goes on to succeed.
  EventId nextId() { return counter_.fetch_add(1, std::memory_order_relaxed); }

  void addPageListener(const std::string& webviewLabel, const std::string& event, EventId id, ListenerTarget target);
  // Unknown ids and names are no error.
  void removePageListener(const std::string& webviewLabel, const std::string& event, EventId id);

  EventId listenNative(const std::string& event, ListenerTarget target, NativeListener listener);
  void unlistenNative(EventId id);

  // Delivers one emission: under the mutex, one script per web view that has a
  // listener of the name (with the ids the filter selects, possibly none); the
  // first web view that cannot take its script ends the emission. Native
  // listeners run afterwards, outside the mutex.
  Result<void> emit(const std::string& event, const nlohmann::json& payload, const EmissionFilter& filter,
                    const DeliverToPage& deliver);
  // The same with the payload's text for the page given (the shell's own
  // events write their keys in an order of their own).
  Result<void> emit(const std::string& event, const nlohmann::json& payload, const std::string& payloadText,
                    const EmissionFilter& filter, const DeliverToPage& deliver);

  // Whether any web view has a page listener of the name whose target passes the test.
  bool anyPageListener(const std::string& event, const std::function<bool(const ListenerTarget&)>& test) const;

 private:
  struct PageListener {
    EventId id;
    ListenerTarget target;
  };
  struct Native {
    EventId id;
    std::string event;
    ListenerTarget target;
    NativeListener listener;
  };

  std::atomic<EventId> counter_{0};
  mutable std::mutex mutex_;
  // web view label → event name → listeners
  std::map<std::string, std::map<std::string, std::vector<PageListener>, std::less<>>, std::less<>> pages_;
  std::vector<Native> natives_;
};

}  // namespace plyx::bridge
