#pragma once
// What the page bridge is to every web view the shell creates: the source of
// its page scripts and the receiver of its two carriers, the scheme requests
// to ipc://localhost/ and the messages posted to the page's `ipc` handler.
// The bridge (bridge/register_bridge.cpp) sets the shell's one PageBridge at
// start-up; the main window code calls it.

#include <memory>
#include <string>
#include <vector>

#include "app/platform/web_view.hpp"

namespace plyx {

class ShellHandle;
struct ShellWebView;

class PageBridge {
 public:
  virtual ~PageBridge() = default;

  // The scripts a new web view runs at document start, before the components'.
  virtual std::vector<std::string> pageScripts(const std::string& windowLabel,
                                               const std::string& webviewLabel) const = 0;

  // On the main thread, from the page of `webview`, null when that web view is
  // already gone. The carrier answers through `reply`, possibly later.
  virtual void receiveSchemeRequest(const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                                    platform::SchemeRequest request, std::shared_ptr<platform::SchemeReply> reply) = 0;
  virtual void receivePostedMessage(const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                                    platform::ScriptMessage message) = 0;
};

}  // namespace plyx
