// The product's composition root on the GTK backend: this executable's
// compiled-in settings and the product's parts. A main for another backend
// sits beside it and differs only in the platform it creates.
#include "app/platform/gtk/platform.hpp"
#include "core/compiled_settings.hpp"
#include "product/product_shell.hpp"

int main() {
  const auto compiled = plyx::compiledSettings();
  plyx::runAndExit(plyx::productShellParts(compiled, [compiled] {
    return plyx::gtk::createPlatform(plyx::gtk::PlatformOptions::of(compiled));
  }));
}
