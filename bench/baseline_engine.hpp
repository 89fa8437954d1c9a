#pragma once
// The engine as the shell runs it, for the bare baseline programs: a web
// context with a persistent website data manager under the user's data and
// cache folders (and a cookie store), the web-process sandbox on, and the
// accessibility bus address cleared when there is no bus, as the shell does.
// `--no-sandbox` after the program's own arguments runs the same context
// without the sandbox, so the sandbox's own cost can be read off.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace plyx::bench {

inline bool sandboxWanted(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-sandbox") == 0) return false;
  return true;
}

inline bool accessibilityBusReachable() {
  for (const char* name : {"AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
    if (const char* value = std::getenv(name); value && *value) return true;
  gchar* userBus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  const bool exists = g_file_test(userBus, G_FILE_TEST_EXISTS);
  g_free(userBus);
  return exists;
}

inline WebKitWebContext* makeBaselineContext(bool sandbox) {
  gchar* data = g_build_filename(g_get_user_data_dir(), "plyx-baseline", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "plyx-baseline", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (sandbox) {
    if (!accessibilityBusReachable()) g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  g_mkdir_with_parents(data, 0700);
  gchar* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(cache);
  g_free(data);
  return context;
}

}  // namespace plyx::bench
