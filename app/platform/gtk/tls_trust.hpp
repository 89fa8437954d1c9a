#pragma once
// One extra certificate authority the web view trusts besides the system's,
// for demo and test builds (the CA is compiled in; product builds have none).

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

class TlsTrust {
 public:
  // Writes the PEM to a private temporary file: GTlsFileDatabase reads CAs
  // only from a file, and only from an absolute path.
  static Result<std::shared_ptr<const TlsTrust>> fromPem(std::string_view pem);
  ~TlsTrust();

  // Whether the certificate is issued (directly or through its chain) by the
  // extra CA for this host, valid now and for server authentication.
  bool trusts(GTlsCertificate* certificate, const std::string& host) const;

 private:
  TlsTrust() = default;
  GObjectPtr<GTlsDatabase> database_;
  std::string folder_;
};

}  // namespace plyx::gtk
