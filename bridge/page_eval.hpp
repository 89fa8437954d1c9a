#pragma once
// Hands script to a web view from any thread. Evaluation always goes through
// the main thread's queue, so scripts handed over reach the page in the order
// they were handed over, whichever threads sent them.

#include <memory>
#include <string>

#include "core/error.hpp"
#include "app/shell_handle.hpp"

namespace plyx::bridge {

// Fails when the web view is gone or the event loop has ended; the page's own
// evaluation errors are not reported.
Result<void> evaluateInPage(const WeakShellHandle& shell, const std::weak_ptr<ShellWebView>& webview,
                            std::string script);
inline Result<void> evaluateInPage(const ShellHandle& shell, const std::weak_ptr<ShellWebView>& webview,
                                   std::string script) {
  return evaluateInPage(WeakShellHandle(shell), webview, std::move(script));
}

}  // namespace plyx::bridge
