#include "app/platform/gtk/frame_trust.hpp"

namespace plyx::gtk {
namespace {

struct Probe {
  GObjectPtr<WebKitWebContext> context;
  std::shared_ptr<const TlsTrust> trust;
  std::string host;
  guint16 port;
  GObjectPtr<GTlsCertificate> certificate;
  std::function<void()> proceed;
};

// The probe's connection has no certificate database, so every certificate
// reaches this: it is kept for the extra CA's verdict, and the handshake goes on.
gboolean onAcceptCertificate(GTlsConnection*, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
  static_cast<Probe*>(data)->certificate = GObjectPtr<GTlsCertificate>::retain(certificate);
  return TRUE;
}

void onAllowanceDelivered(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr))
    g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  probe->proceed();
  delete probe;
}

void judge(Probe* probe) {
  if (!probe->certificate || !probe->trust->trusts(probe->certificate.get(), probe->host)) {
    probe->proceed();
    delete probe;
    return;
  }
  auto* context = probe->context.get();
  webkit_web_context_allow_tls_certificate_for_host(context, probe->certificate.get(), probe->host.c_str());
  // The allowance travels to the network process on its own, and a load
  // started at once could still meet the old verdict. A question to that
  // process on the same connection is answered only after it: the navigation
  // goes on then.
  webkit_website_data_manager_fetch(webkit_web_context_get_website_data_manager(context),
                                    WEBKIT_WEBSITE_DATA_HSTS_CACHE, nullptr, &onAllowanceDelivered, probe);
}

void onHandshake(GObject* source, GAsyncResult* result, gpointer data) {
  auto* tls = G_TLS_CONNECTION(source);
  g_tls_connection_handshake_finish(tls, result, nullptr);
  g_io_stream_close(G_IO_STREAM(tls), nullptr, nullptr);
  g_object_unref(tls);
  judge(static_cast<Probe*>(data));
}

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr);
  if (!connection) return judge(probe);
  // Built by hand rather than by the socket client: a TLS connection takes the
  // system's trust by default, and reading the system bundle (~140 certificates)
  // would cost the start more than the whole handshake. Only the extra CA
  // judges here; what the system trusts the engine checks on its own.
  GSocketConnectable* identity = g_network_address_new(probe->host.c_str(), probe->port);
  auto* tls = static_cast<GTlsConnection*>(
      g_initable_new(g_tls_backend_get_client_connection_type(g_tls_backend_get_default()), nullptr, nullptr,
                     "base-io-stream", connection, "server-identity", identity, "database", nullptr, nullptr));
  g_object_unref(identity);
  g_object_unref(connection);  // the TLS connection keeps it
  if (!tls) return judge(probe);
  g_signal_connect(tls, "accept-certificate", G_CALLBACK(onAcceptCertificate), probe);
  g_tls_connection_handshake_async(tls, G_PRIORITY_DEFAULT, nullptr, &onHandshake, probe);
}

}  // namespace

void FrameTrust::beforeNavigation(WebKitWebContext* context, const char* uri, std::function<void()> proceed) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const bool https = parsed && g_ascii_strcasecmp(g_uri_get_scheme(parsed), "https") == 0 && g_uri_get_host(parsed);
  const std::string host = https ? g_uri_get_host(parsed) : "";
  const int port = parsed && g_uri_get_port(parsed) > 0 ? g_uri_get_port(parsed) : 443;
  if (parsed) g_uri_unref(parsed);
  if (!https || !trust_ || !checked_.insert(host + ":" + std::to_string(port)).second) return proceed();

  auto* probe = new Probe{GObjectPtr<WebKitWebContext>::retain(context), trust_, host, static_cast<guint16>(port), {},
                          std::move(proceed)};
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 5);
  g_socket_client_connect_to_host_async(client, host.c_str(), static_cast<guint16>(port), nullptr, &onConnected,
                                        probe);
  g_object_unref(client);  // the pending connection keeps it
}

}  // namespace plyx::gtk
