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
    // A request never answered is failed, so the page's fetch does not hang.
    struct Pending {
      GObjectPtr<WebKitURISchemeRequest> request;
      bool answered;
    };
    auto* pending = new Pending{std::move(request_), answered_.load()};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          if (!pending->answered) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered");
            webkit_uri_scheme_request_finish_error(pending->request.get(), error);
            g_error_free(error);
          }
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  void send(SchemeResponse response) override {
    if (answered_.exchange(true)) return;  // answered once; a second answer is dropped
    auto* delivery = new Delivery{request_, std::move(response)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &deliver, delivery,
                               [](gpointer data) { delete static_cast<Delivery*>(data); });
  }

 private:
  struct Delivery {
    GObjectPtr<WebKitURISchemeRequest> request;
    SchemeResponse response;
  };

  static gboolean deliver(gpointer data) {
    auto& [request, response] = *static_cast<Delivery*>(data);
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
// File crashes this engine inside the UI process, and nothing about such a
// request shows it. What the shell's own page script sends always names its
// type (application/json, application/octet-stream); bodies that do not, and
// multipart form bodies (which is how a File travels), are refused unread.
bool bodyIsSafeToRead(const std::string& method, const platform::HttpHeaders& headers) {
  if (method == "GET" || method == "HEAD") return true;  // no body to read
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") != 0) continue;
    return !value.empty() && g_ascii_strncasecmp(value.c_str(), "multipart/", 10) != 0;
  }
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
  if (!bodyIsSafeToRead(call.method, call.headers))
    return finishWithStatus(request, 415, "request bodies must name their Content-Type and not be multipart");
  auto body = readBody(request, declaredLength(call.headers));
  if (!body) return finishWithStatus(request, 400, body.error().message);
  call.body = std::move(*body);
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
