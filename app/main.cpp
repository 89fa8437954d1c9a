// The product's composition root: the GTK backend, this executable's
// compiled-in settings, the product's parts.
#include "app/platform/gtk/platform.hpp"
#include "core/compiled_settings.hpp"
#include "product/product_shell.hpp"

int main() {
  const auto compiled = plyx::compiledSettings();
  plyx::runAndExit(plyx::productShellParts(compiled, [compiled] {
    return plyx::gtk::createPlatform(plyx::gtk::PlatformOptions::of(compiled));
  }));
}
