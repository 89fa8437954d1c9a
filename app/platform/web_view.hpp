#pragma once
// What the shell needs of the system web view. Every call runs on the main
// thread, except SchemeReply::send, which may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "app/platform/geometry.hpp"

namespace plyx::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request the page made to the shell's custom scheme.
struct SchemeRequest {
  std::string method;
  std::string uri;  // as the page sent it: the path is still percent-encoded
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
  // When set, the body has not been read yet: the shell reads it only for a
  // request that showed from its headers that it belongs (reading some bodies
  // is not safe in every web view). Called at most once, on the main thread.
  std::function<Result<std::vector<std::uint8_t>>()> readBody;

  // The body, read now when it was left unread.
  Result<std::vector<std::uint8_t>> takeBody() {
    if (!readBody) return std::move(body);
    auto reader = std::exchange(readBody, nullptr);
    return reader();
  }
};

struct SchemeResponse {
  std::uint16_t status = 200;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
};

// Answers one scheme request, once, later and from any thread.
class SchemeReply {
 public:
  virtual ~SchemeReply() = default;
  virtual void send(SchemeResponse response) = 0;
};

// A string posted by the page through its `ipc` message handler.
struct ScriptMessage {
  std::string body;
  std::string frameUrl;  // the address of the frame that posted it
};

enum class PageLoadStage { Started, Finished };

enum class DragStage { Enter, Over, Drop, Leave };

// Files dragged from the system over the web view (the page never sees them).
struct FileDrag {
  DragStage stage = DragStage::Enter;
  std::vector<std::string> paths;  // Enter and Drop
  PhysicalPosition position;       // from the web view's top-left corner, clamped to int32
};

struct WebViewHandlers {
  std::function<void(SchemeRequest, std::shared_ptr<SchemeReply>)> ipcScheme;
  std::function<void(ScriptMessage)> ipcMessage;
  // Asked for every well-formed navigation target (any frame); false cancels it.
  std::function<bool(const std::string& url)> allowNavigation;
  std::function<void(PageLoadStage, const std::string& url)> pageLoad;
  std::function<void(const FileDrag&)> fileDrag;
};

struct WebViewOptions {
  std::string label;
  std::string url;  // the initial address
  std::optional<std::string> userAgent;
  std::vector<std::string> userScripts;  // top frame, document start, in this order
  std::string appOrigin;                 // camera and microphone are granted to it alone
  std::string dataFolderName;            // website data folders under the XDG data and cache folders
  std::string productName;               // named on the shell's own error page
  bool incognito = false;
  bool javascriptEnabled = true;
  bool dragDropEnabled = true;
  WebViewHandlers handlers;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // Runs script in the top frame; scripts run in the order handed over; results are ignored.
  virtual void evaluateScript(std::string script) = 0;
  virtual void reload() = 0;
  virtual std::string url() const = 0;
  // The web view's frame inside its window, in physical pixels.
  virtual Result<PhysicalRect> bounds() const = 0;
};

}  // namespace plyx::platform
