#pragma once
// A web view of the in-memory backend: a page that records the scripts run in
// it, in order, and lets a test deliver what a real page would send.

#include "app/platform/headless/headless_platform.hpp"

namespace plyx::platform::headless {

class HeadlessWebView final : public WebView {
 public:
  HeadlessWebView(HeadlessPlatform& platform, HeadlessWindow& window, WebViewOptions options);
  ~HeadlessWebView() override;

  void evaluateScript(std::string script) override;
  void reload() override;
  std::string url() const override;
  Result<PhysicalRect> bounds() const override;

  // --- test controls ---
  const WebViewOptions& options() const { return options_; }
  // Every script evaluated so far, in order (thread-safe copy).
  std::vector<std::string> evaluatedScripts() const;
  std::size_t reloadCount() const { return reloads_; }
  // Sends a request to the `ipc` scheme; the future is fulfilled when the shell answers.
  std::future<SchemeResponse> sendSchemeRequest(SchemeRequest request);
  // Posts a string through the `ipc` message handler, from a frame at this address.
  void postMessage(std::string body, std::string frameUrl);
  // The page navigates: asks the shell, then loads (true) or stays (false).
  bool navigate(const std::string& url);
  // The web content process ends; the shell's answer is a reload.
  void crashContentProcess();
  // Files dragged over the web view by the user.
  void drag(const FileDrag& drag);
  // Called when the window goes away.
  void detach() { window_ = nullptr; }

 private:
  HeadlessPlatform& platform_;
  HeadlessWindow* window_;
  WebViewOptions options_;
  std::string url_;
  std::size_t reloads_ = 0;
  mutable std::mutex scriptsMutex_;
  std::vector<std::string> scripts_;
};

}  // namespace plyx::platform::headless
