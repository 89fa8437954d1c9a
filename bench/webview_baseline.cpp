// The baseline of the shell's start-up benchmark: the least a program needs to
// show the same page, one GTK window holding one WebKitGTK web view.
//
// The engine runs as in the shell (bench/baseline_engine.hpp): sandboxed, with
// a persistent website data manager.
//
// It reaches the fixture server the way a demo or test build of the shell
// does (a certificate from an extra CA is checked, allowed for its host, and
// the page loaded again), so the two differ only by what the shell adds.
//
//   plyx_webview_baseline <https url> <ca.pem (absolute path)> [--no-sandbox]

#include "baseline_engine.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

GLogWriterOutput quiet(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_log_set_writer_func(&quiet, nullptr, nullptr);
  gtk_init(nullptr, nullptr);
  extraCa = g_tls_file_database_new(argv[2], nullptr);
  if (!extraCa) return 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  WebKitWebContext* context = plyx::bench::makeBaselineContext(plyx::bench::sandboxWanted(argc, argv));
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  g_object_unref(extraCa);
  return 0;
}
