#include "app/platform/gtk/web_context.hpp"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <string>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/platform/gtk/ipc_scheme.hpp"
#include "app/platform/gtk/notifications.hpp"
#include "app/platform/spell_languages.hpp"

namespace plyx::gtk {
namespace {

// No download handler exists: a download is stopped before it picks a file.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// The AT_SPI_BUS property the accessibility bus launcher puts on an X
// display's root window, counted only when that bus answers: a launcher that
// could not start its bus may leave the property behind.
bool accessibilityBusOnRootWindow() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  const bool read = gdk_property_get(gdk_get_default_root_window(), gdk_atom_intern_static_string("AT_SPI_BUS"),
                                     GDK_NONE, 0, 1024, FALSE, &type, &format, &length, &data);
  const std::string address = read && data && length > 0 ? std::string(reinterpret_cast<const char*>(data), length) : "";
  g_free(data);
  if (address.empty()) return false;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return true;
}

// The bus daemon's answer to `method`, or null (no answer within a moment).
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* answerType) {
  constexpr int timeoutMs = 2000;
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, arguments, G_VARIANT_TYPE(answerType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     timeoutMs, nullptr, nullptr);
}

bool nameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* answer = askBus(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)");
  if (!answer) return false;
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  return owned;
}

bool nameActivatable(GDBusConnection* bus, const char* name) {
  GVariant* answer = askBus(bus, "ListActivatableNames", nullptr, "(as)");
  if (!answer) return false;
  GVariantIter* names = nullptr;
  g_variant_get(answer, "(as)", &names);
  bool found = false;
  const gchar* each = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &each)) found = std::string_view(each) == name;
  g_variant_iter_free(names);
  g_variant_unref(answer);
  return found;
}

// Asked only of a session bus that is there (its address, or the per-user
// socket GIO falls back to): looking for one elsewhere could start one.
bool accessibilityServiceOnSessionBus() {
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!session || !*session) {
    gchar* userBus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool exists = g_file_test(userBus, G_FILE_TEST_EXISTS);
    g_free(userBus);
    if (!exists) return false;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  constexpr const char* service = "org.a11y.Bus";
  const bool found = nameHasOwner(bus, service) || nameActivatable(bus, service);
  g_object_unref(bus);
  return found;
}

// Whether the accessibility service itself can be found, where the engine
// and the toolkit look for it: named directly, published on the X root
// window, or owned (or started on demand) as org.a11y.Bus on the session bus.
// A session bus alone is no sign of it.
bool accessibilityBusReachable() {
  const char* atspi = std::getenv("AT_SPI_BUS_ADDRESS");
  if (atspi && *atspi) return true;
  if (accessibilityBusOnRootWindow()) return true;
  return accessibilityServiceOnSessionBus();
}

void enableSandbox(WebKitWebContext* context) {
  // Sandboxed web processes reach the accessibility bus through a proxy the
  // engine sets up even when there is no bus behind it, and then warn on
  // standard error from every web process. With no bus to find, they are told
  // there is none (a maker's own setting of the variable is kept).
  if (!accessibilityBusReachable()) g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

// Spell checking of what the user types, in the languages of the locale; the
// engine keeps those with an installed dictionary.
void enableSpellChecking(WebKitWebContext* context) {
  const auto languages = platform::spellCheckingLanguages([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (languages.empty()) return;  // no language to check in
  std::vector<const gchar*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

std::string folderUnder(const char* base, const std::string& name) {
  gchar* path = g_build_filename(base, name.c_str(), nullptr);
  std::string result = path;
  g_free(path);
  return result;
}

}  // namespace

GObjectPtr<WebKitWebContext> makeWebContext(const std::string& dataFolderName, bool incognito,
                                            const std::string& appOrigin, bool sandboxed) {
  WebKitWebsiteDataManager* manager = nullptr;
  std::string dataFolder;
  const std::string name = dataFolderName.empty() ? std::string(g_get_prgname() ? g_get_prgname() : "plyx") : dataFolderName;
  if (incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    dataFolder = folderUnder(g_get_user_data_dir(), name);
    const std::string cacheFolder = folderUnder(g_get_user_cache_dir(), name);
    manager = webkit_website_data_manager_new("base-data-directory", dataFolder.c_str(), "base-cache-directory",
                                              cacheFolder.c_str(), nullptr);
  }
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  if (sandboxed) enableSandbox(context.get());  // before the context starts any web process

  if (!incognito) {
    // Local storage and IndexedDB persist with the folders alone; cookies need their own store.
    g_mkdir_with_parents(dataFolder.c_str(), 0700);
    const std::string cookies = folderUnder(dataFolder.c_str(), "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  registerIpcScheme(context.get());
  enableSpellChecking(context.get());
  prepareNotifications(context.get(), incognito ? std::string() : name, appOrigin);  // nothing kept when incognito
  g_signal_connect(context.get(), "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  return context;
}

}  // namespace plyx::gtk
