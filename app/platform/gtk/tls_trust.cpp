/*
 * Accepts server certificates that chain up to one extra CA. The PEM goes into a private folder,
 * is loaded from there as a GIO trust database, and stays on disk until the object is destroyed.
 * Checks run against that database alone, not the system's CAs.
 */
#include "app/platform/gtk/tls_trust.hpp"

#include <glib/gstdio.h>

namespace plyx::gtk {

Result<std::shared_ptr<const TlsTrust>> TlsTrust::fromPem(std::string_view pem) {
  std::shared_ptr<TlsTrust> trust(new TlsTrust());
  GError* error = nullptr;
  // g_dir_make_tmp makes the folder readable by the user alone.
  gchar* folder = g_dir_make_tmp("plyx-trust-XXXXXX", &error);
  if (!folder) {
    std::string message = error->message;
    g_error_free(error);
    return fail("cannot store the extra CA: " + message);
  }
  // Recorded before the file is written, so that after either failure below the destructor still
  // removes the folder.
  trust->folder_ = folder;
  g_free(folder);
  const std::string path = trust->folder_ + "/ca.pem";
  if (!g_file_set_contents_full(path.c_str(), pem.data(), static_cast<gssize>(pem.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return fail("cannot store the extra CA: " + message);
  }
  auto* database = g_tls_file_database_new(path.c_str(), &error);
  if (!database) {
    std::string message = error->message;
    g_error_free(error);
    return fail("cannot read the extra CA: " + message);
  }
  trust->database_ = GObjectPtr<GTlsDatabase>::adopt(database);
  return std::shared_ptr<const TlsTrust>(std::move(trust));
}

TlsTrust::~TlsTrust() {
  database_.reset();
  if (folder_.empty()) return;
  // The file goes first, since g_rmdir removes only an empty folder.
  g_unlink((folder_ + "/ca.pem").c_str());
  g_rmdir(folder_.c_str());
}

bool TlsTrust::trusts(GTlsCertificate* certificate, const std::string& host) const {
  if (!certificate || !database_ || host.empty()) return false;
  GSocketConnectable* identity = g_network_address_new(host.c_str(), 0);
  const GTlsCertificateFlags problems = g_tls_database_verify_chain(
      database_.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
      G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  g_object_unref(identity);
  // Each problem sets a flag bit, so a single one, such as an expired date or another host name,
  // is enough to refuse.
  return problems == 0;
}

}  // namespace plyx::gtk
