#pragma once
// Builds with an extra CA: the engine asks the shell about a certificate it
// does not trust only for a page's main resource, so a frame served under the
// extra CA from another host or port would fail without a word. Before such a
// navigation goes on, the shell fetches the server's certificate itself, checks
// it against the extra CA and allows it for the host.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/platform/gtk/tls_trust.hpp"

namespace plyx::gtk {

class FrameTrust {
 public:
  explicit FrameTrust(std::shared_ptr<const TlsTrust> trust) : trust_(std::move(trust)) {}

  // Calls `proceed` on the main thread once the certificate of `uri`'s server
  // is allowed, or at once when there is nothing to check (not https, a
  // server already checked). A server that cannot be reached, or whose
  // certificate the extra CA did not issue, is left to the engine.
  void beforeNavigation(WebKitWebContext* context, const char* uri, std::function<void()> proceed);

 private:
  std::shared_ptr<const TlsTrust> trust_;
  std::set<std::string> checked_;  // host:port
};

}  // namespace plyx::gtk
