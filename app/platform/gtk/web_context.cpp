#include "app/platform/gtk/web_context.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "app/platform/gtk/ipc_scheme.hpp"
#include "app/platform/gtk/notifications.hpp"
#include "app/platform/spell_languages.hpp"

namespace plyx::gtk {
namespace {

// No download handler exists: a download is stopped before it picks a file.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Whether an accessibility bus can be found: named directly, or asked of the
// session bus (its address, or the per-user socket GIO falls back to).
bool accessibilityBusReachable() {
  const char* atspi = std::getenv("AT_SPI_BUS_ADDRESS");
  if (atspi && *atspi) return true;
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session && *session) return true;
  gchar* userBus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  const bool exists = g_file_test(userBus, G_FILE_TEST_EXISTS);
  g_free(userBus);
  return exists;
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
