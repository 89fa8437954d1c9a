#include "bridge/page_eval.hpp"

namespace plyx::bridge {

Result<void> evaluateInPage(const WeakShellHandle& shell, const std::weak_ptr<ShellWebView>& webview,
                            std::string script) {
  if (webview.expired()) return fail("failed to acquire webview reference");
  // An answer given on the main thread reaches the page without a turn of the loop.
  const bool queued = shell.runOrPostToMain([webview, script = std::move(script)]() mutable {
    if (auto view = webview.lock(); view && view->view) view->view->evaluateScript(std::move(script));
  });
  if (!queued) return fail("the event loop has ended");
  return {};
}

}  // namespace plyx::bridge
