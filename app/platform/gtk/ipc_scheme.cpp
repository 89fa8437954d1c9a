#include "app/platform/gtk/ipc_scheme.hpp"

#include <atomic>
#include <memory>
#include <string_view>

#include "app/platform/gtk/gobject_ptr.hpp"
#include "app/platform/gtk/web_view.hpp"

namespace plyx::gtk {
namespace {

using platform::SchemeRequest;
using platform::SchemeResponse;

// WebKit may only be touched on the main thread; this also keeps the
// request's last reference from being dropped anywhere else.
class MainThreadReply final : public platform::SchemeReply {
 public:
  explicit MainThreadReply(WebKitURISchemeRequest* request)
      : request_(GObjectPtr<WebKitURISchemeRequest>::retain(request)) {}

  ~MainThreadReply() override {
    // A request the shell dropped (a call with a wrong key, a command that
    // never answered) still gets an answer, as an error reply rather than a
    // failed load: a failed load tells the page script that the scheme itself
    // is refused, and it would send the call again by the other carrier.
    // Either way the last reference to the request is dropped on the main thread.
    const bool answered = answered_.exchange(true);
    auto* delivery = new Delivery{std::move(request_), answered ? SchemeResponse{} : droppedReply(), !answered};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &deliver, delivery,
                               [](gpointer data) { delete static_cast<Delivery*>(data); });
  }

  void send(SchemeResponse response) override {
    if (answered_.exchange(true)) return;  // answered once; a second answer is dropped
    auto* delivery = new Delivery{request_, std::move(response), true};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &deliver, delivery,
                               [](gpointer data) { delete static_cast<Delivery*>(data); });
  }

 private:
  struct Delivery {
    GObjectPtr<WebKitURISchemeRequest> request;
    SchemeResponse response;
    bool finish;
  };

  static SchemeResponse droppedReply() {
    static constexpr std::string_view text = "the call was not answered";
    SchemeResponse response;
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Expose-Headers", "Shell-Response"}};
    response.body.assign(text.begin(), text.end());
    return response;
  }

  static gboolean deliver(gpointer data) {
    auto& [request, response, finish] = *static_cast<Delivery*>(data);
    if (!finish) return G_SOURCE_REMOVE;
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); },
                                               body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    g_bytes_unref(bytes);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request.get(), reply);
    g_object_unref(reply);
    return G_SOURCE_REMOVE;
  }

  GObjectPtr<WebKitURISchemeRequest> request_;
  std::atomic<bool> answered_ = false;
};

void finishWithStatus(WebKitURISchemeRequest* request, guint status, std::string_view text) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(text.data(), text.size()),
                                                             static_cast<gssize>(text.size()), g_free);
  auto* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

// Reading (or even asking for) the body of a request that carries a Blob or a
// File crashes this engine inside the UI process, and no header of such a
// request shows it. The shell reads a body only after the request's headers
// carried the page's invoke key (only the bridge's own script, which never
// sends a Blob, knows it). Multipart bodies, the way a File travels in a form,
// are never the bridge's and stay unread whatever the headers say.
bool isMultipart(const platform::HttpHeaders& headers) {
  for (const auto& [name, value] : headers)
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      return g_ascii_strncasecmp(value.c_str(), "multipart/", 10) == 0;
  return false;
}

// The declared length, when the engine passes it on, sizes the body once
// instead of growing it through copies (it is a hint: the stream decides).
std::size_t declaredLength(const platform::HttpHeaders& headers) {
  constexpr std::size_t hintLimit = std::size_t{1} << 30;
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0) continue;
    const guint64 length = g_ascii_strtoull(value.c_str(), nullptr, 10);
    return length <= hintLimit ? static_cast<std::size_t>(length) : 0;
  }
  return 0;
}

Result<std::vector<std::uint8_t>> readBody(WebKitURISchemeRequest* request, std::size_t lengthHint) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  body.reserve(lengthHint);
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    GError* error = nullptr;
    const gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (read < 0) {
      std::string message = error->message;
      g_error_free(error);
      g_object_unref(stream);
      return fail(message);
    }
    if (read == 0) break;
    body.insert(body.end(), chunk, chunk + read);
  }
  g_object_unref(stream);
  return body;
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
  auto* target = GtkShellWebView::from(webkit_uri_scheme_request_get_web_view(request));
  if (!target || !target->handlers().ipcScheme) return finishWithStatus(request, 404, "no handler");

  SchemeRequest call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method ? method : "GET";
  call.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<platform::HttpHeaders*>(out)->emplace_back(name, value);
        },
        &call.headers);
  }
  // The handler runs on this thread, so the reader (which keeps the request)
  // is called here too, or never.
  const bool multipart = isMultipart(call.headers);
  const std::size_t lengthHint = declaredLength(call.headers);
  call.readBody = [held = GObjectPtr<WebKitURISchemeRequest>::retain(request), multipart,
                   lengthHint]() -> Result<std::vector<std::uint8_t>> {
    if (multipart) return fail("multipart request bodies are not read");
    return readBody(held.get(), lengthHint);
  };
  target->handlers().ipcScheme(std::move(call), std::make_shared<MainThreadReply>(request));
}

}  // namespace

void registerIpcScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, ipcScheme, &onRequest, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, ipcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipcScheme);
}

}  // namespace plyx::gtk
