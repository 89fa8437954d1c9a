// The baseline of the bridge round-trip benchmark: the engine's own carriers
// with no bridge logic behind them, in one GTK window holding one web view.
//
// - `ipc:` is registered (secure, CORS enabled, as the shell does) and answers
//   every request at once with its own body and Content-Type, and the other
//   headers of a bridge answer (Shell-Response and the access-control pair).
// - A script message handler `ipc` in the page's world answers each posted
//   text by evaluating `window.__bareAnswer(<the text>)` in the page.
// - With `--relay`, posted messages take the road the shell's do: the page's
//   frozen `window.ipc` raises a DOM event, a listener in an isolated world
//   takes it and posts it with the frame's address to the handler, which
//   lives in that world. The floor of a carrier that knows its frame.
// - With `--protocol`, the page's scheme calls carry the bridge's headers (the
//   callback ids and the invoke key) and read the answer's Shell-Response: the
//   floor of the bridge's wire protocol, with no bridge behind it.
// - With `--scripts <file>`, the file (the bridge's page scripts) runs at
//   document start after the relay's sender, so the page calls through the
//   bridge's own scripts and this program's echo answers: the page side of the
//   bridge, with nothing of the shell behind it.
//
// The engine runs as in the shell (bench/baseline_engine.hpp): sandboxed, with
// a persistent website data manager.
//
// It reaches the fixture server as the shell's test build does (the extra CA's
// certificate is checked, allowed for its host, and the page loaded again).
//
//   plyx_scheme_baseline <https url> <ca.pem (absolute path)> [--no-sandbox] [--relay] [--protocol] [--scripts <file>]

#include "baseline_engine.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

GTlsDatabase* extraCa = nullptr;

gboolean onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  const char* host = g_uri_get_host(parsed);
  GSocketConnectable* identity = g_network_address_new(host, 0);
  const auto problems = g_tls_database_verify_chain(extraCa, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                                    identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  g_object_unref(identity);
  if (problems == 0) {
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host);
    webkit_web_view_load_uri(view, uri);
  }
  g_uri_unref(parsed);
  return problems == 0;
}

// The whole body, read the way the shell reads it: on the main thread, in chunks.
std::vector<std::uint8_t> bodyOf(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  std::uint8_t chunk[64 * 1024];
  for (gssize read; (read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0;)
    body.insert(body.end(), chunk, chunk + read);
  g_object_unref(stream);
  return body;
}

void onEcho(WebKitURISchemeRequest* request, gpointer) {
  std::string type = "application/octet-stream";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* given = soup_message_headers_get_one(headers, "Content-Type")) type = given;
  }
  auto* body = new std::vector<std::uint8_t>(bodyOf(request));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Shell-Response", "ok");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  // The text goes back as a JSON string literal; JSON.stringify of a string
  // gives exactly that, so the engine's own serialiser does the quoting.
  gchar* literal = jsc_value_to_json(value, 0);
  std::string script = std::string("window.__bareAnswer(") + literal;
  // Through the relay the text starts with the frame's address and a line
  // break (an ASCII address: its bytes are its UTF-16 units).
  if (gchar* text = jsc_value_to_string(value); const char* split = std::strchr(text, '\n')) {
    script += ".slice(" + std::to_string(split - text + 1) + ")";
    g_free(text);
  } else {
    g_free(text);
  }
  script += ")";
  g_free(literal);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page's sender and the isolated world's relay, as in the shell.
constexpr const char* relayWorld = "bare-relay";
constexpr const char* pageSender = R"js((() => {
  const apply = Reflect.apply, dispatch = EventTarget.prototype.dispatchEvent, target = document;
  const ipc = Object.freeze({
    postMessage(message) {
      if (typeof message !== 'string') return;
      const init = Object.create(null);
      init.detail = message;
      apply(dispatch, target, [new CustomEvent('bare-ipc-message', init)]);
    },
  });
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false, enumerable: false });
})();)js";
constexpr const char* relay = R"js((() => {
  const handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('bare-ipc-message', (event) => {
    if (event.target !== document) return;
    event.stopImmediatePropagation();
    if (typeof event.detail === 'string') handler.postMessage(location.href + '\n' + event.detail);
  }, true);
})();)js";

void addScript(WebKitUserContentManager* manager, const char* source, const char* world) {
  auto* script = world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                          nullptr, nullptr)
                       : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

bool flagGiven(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

// The text of the file given after `--scripts`, or empty.
std::string scriptsGiven(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--scripts") != 0) continue;
    gchar* text = nullptr;
    if (!g_file_get_contents(argv[i + 1], &text, nullptr, nullptr)) return {};
    std::string scripts = text;
    g_free(text);
    return scripts;
  }
  return {};
}

GLogWriterOutput quiet(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_log_set_writer_func(&quiet, nullptr, nullptr);
  gtk_init(nullptr, nullptr);
  extraCa = g_tls_file_database_new(argv[2], nullptr);
  if (!extraCa) return 2;

  WebKitWebContext* context = plyx::bench::makeBaselineContext(plyx::bench::sandboxWanted(argc, argv));
  webkit_web_context_register_uri_scheme(context, "ipc", &onEcho, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  if (flagGiven(argc, argv, "--protocol")) addScript(manager, "window.__bareProtocol = true;", nullptr);
  if (flagGiven(argc, argv, "--relay")) {
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "ipc", relayWorld);
    addScript(manager, relay, relayWorld);
    addScript(manager, pageSender, nullptr);
  } else {
    webkit_user_content_manager_register_script_message_handler(manager, "ipc");
  }
  if (const std::string scripts = scriptsGiven(argc, argv); !scripts.empty())
    addScript(manager, scripts.c_str(), nullptr);
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(onMessage), view);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  g_object_unref(extraCa);
  return 0;
}
