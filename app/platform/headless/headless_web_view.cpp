/*
 * Imitates a browser page without running scripts or touching the network: it calls the handlers
 * from WebViewOptions as an engine would and keeps what it was given for tests to read. The first
 * load is posted to the loop, while later handler calls happen synchronously inside the method
 * that triggers them. The view and its window point at each other, and whichever is destroyed
 * first clears the other's pointer.
 */
#include "app/platform/headless/headless_web_view.hpp"

#include <cmath>

#include "app/platform/headless/headless_window.hpp"
#include "core/try.hpp"
#include "core/url.hpp"

namespace plyx::platform::headless {
namespace {

// Fulfils a promise with the shell's answer, from any thread, once.
class PromiseReply final : public SchemeReply {
 public:
  std::future<SchemeResponse> future() { return promise_.get_future(); }
  void send(SchemeResponse response) override {
    std::lock_guard lock(mutex_);
    if (sent_) return;
    // A second set_value would throw std::future_error, so the first answer wins and later ones
    // are dropped.
    sent_ = true;
    promise_.set_value(std::move(response));
  }

 private:
  std::mutex mutex_;
  bool sent_ = false;
  std::promise<SchemeResponse> promise_;
};

}  // namespace

HeadlessWebView::HeadlessWebView(HeadlessPlatform& platform, HeadlessWindow& window, WebViewOptions options)
    : platform_(platform), window_(&window), options_(std::move(options)), url_(options_.url) {
  // Like a real engine, the first load begins on a later turn of the loop.
  platform_.loop().post([load = options_.handlers.pageLoad, url = url_] {
    // The task holds copies of the handler and the address, not the view, so it can still run
    // after the view is destroyed.
    if (!load) return;
    load(PageLoadStage::Started, url);
    load(PageLoadStage::Finished, url);
  });
}

HeadlessWebView::~HeadlessWebView() {
  if (window_) window_->webView_ = nullptr;
  platform_.forget(this);
}

void HeadlessWebView::evaluateScript(std::string script) {
  std::lock_guard lock(scriptsMutex_);
  scripts_.push_back(std::move(script));
}

void HeadlessWebView::reload() {
  ++reloads_;
  if (options_.handlers.pageLoad) {
    options_.handlers.pageLoad(PageLoadStage::Started, url_);
    options_.handlers.pageLoad(PageLoadStage::Finished, url_);
  }
}

std::string HeadlessWebView::url() const { return url_; }

Result<PhysicalRect> HeadlessWebView::bounds() const {
  if (!window_) return fail("the web view's window is gone");
  const PhysicalSize inner = PLYX_TRY(window_->innerSize());
  // Below the window's menu bar, when it has one.
  const bool hasMenuBar = window_->menu().has_value() || platform_.applicationMenu().has_value();
  // At scale 1.5 the bar is 36 pixels, so an inner size of 1200x900 leaves a page of 1200x864 at y
  // = 36. A window shorter than the bar gives height 0, because the unsigned subtraction would
  // wrap around.
  const auto bar = static_cast<std::uint32_t>(
      std::lround((hasMenuBar ? HeadlessWindow::menuBarHeight : 0) * window_->scaleFactor()));
  return PhysicalRect{{0, static_cast<std::int32_t>(bar)}, {inner.width, inner.height > bar ? inner.height - bar : 0}};
}

std::vector<std::string> HeadlessWebView::evaluatedScripts() const {
  std::lock_guard lock(scriptsMutex_);
  return scripts_;
}

// If the last reference to the reply goes away before an answer is sent, the future reports
// broken_promise instead of waiting forever.
std::future<SchemeResponse> HeadlessWebView::sendSchemeRequest(SchemeRequest request) {
  auto reply = std::make_shared<PromiseReply>();
  auto future = reply->future();
  if (options_.handlers.ipcScheme) {
    options_.handlers.ipcScheme(std::move(request), reply);
  } else {
    reply->send(SchemeResponse{404, {}, {}});
  }
  return future;
}

void HeadlessWebView::postMessage(std::string body, std::string frameUrl) {
  if (options_.handlers.ipcMessage) options_.handlers.ipcMessage(ScriptMessage{std::move(body), std::move(frameUrl)});
}

bool HeadlessWebView::navigate(const std::string& url) {
  // A target that does not parse is cancelled before anyone is asked.
  if (!parseUrl(url)) return false;
  if (options_.handlers.allowNavigation && !options_.handlers.allowNavigation(url)) return false;
  // Changed before the load events, so a pageLoad handler that asks for url() already sees the new
  // address.
  url_ = url;
  if (options_.handlers.pageLoad) {
    options_.handlers.pageLoad(PageLoadStage::Started, url_);
    options_.handlers.pageLoad(PageLoadStage::Finished, url_);
  }
  return true;
}

void HeadlessWebView::crashContentProcess() { reload(); }

void HeadlessWebView::drag(const FileDrag& drag) {
  if (options_.handlers.fileDrag) options_.handlers.fileDrag(drag);
}

}  // namespace plyx::platform::headless
