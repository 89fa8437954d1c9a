#include "app/platform/gtk/desktop_appearance.hpp"

#include <cstdlib>

namespace plyx::gtk {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
// Long enough for a portal started on demand on a busy machine; the shell runs on meanwhile.
constexpr int readTimeoutMs = 10000;
constexpr guint32 preferDark = 1;  // 0: no preference, 2: prefer light

// Whether a session bus can be reached without starting one: named in the
// environment, or the per-user bus of the runtime folder. (GIO would
// otherwise launch a private bus for a session that has none.)
bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  gchar* userBus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  const bool exists = g_file_test(userBus, G_FILE_TEST_EXISTS);
  g_free(userBus);
  return exists;
}

// Portals before the ReadOne method wrap the value of Read in one more variant.
GVariant* unwrapped(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  return inner;
}

}  // namespace

DesktopAppearance::DesktopAppearance(GtkSettings* settings)
    : settings_(GObjectPtr<GtkSettings>::retain(settings)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  if (!settings_ || !sessionBusKnown()) return;
  g_object_get(settings_.get(), "gtk-application-prefer-dark-theme", &ownPreferDark_, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &onBus, this);
}

DesktopAppearance::~DesktopAppearance() {
  // Callbacks still pending see the cancellation and no longer touch this object.
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopAppearance::onBus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_error_free(error);  // cancelled, or no bus: the style stays as it is
    return;
  }
  auto* self = static_cast<DesktopAppearance*>(data);  // alive: a cancelled call ends in an error
  self->bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
  // The process's shared session connection (the engine's notifications use it
  // too) ends the program when the bus goes away; the window stays instead.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Subscribed before the first read, so a change in between is not missed.
  self->subscription_ = g_dbus_connection_signal_subscribe(
      bus, portalName, settingsInterface, "SettingChanged", portalPath, appearanceNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, &onSettingChanged, self, nullptr);
  self->read("ReadOne");
}

void DesktopAppearance::read(const char* method) {
  g_dbus_connection_call(bus_.get(), portalName, portalPath, settingsInterface, method,
                         g_variant_new("(ss)", appearanceNamespace, colorSchemeKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, readTimeoutMs, cancellable_.get(), &onRead, this);
}

void DesktopAppearance::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool noReadOne = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    // Portals older than ReadOne answer the same question with Read.
    if (!cancelled && noReadOne) static_cast<DesktopAppearance*>(data)->read("Read");
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  static_cast<DesktopAppearance*>(data)->apply(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void DesktopAppearance::onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
  if (g_strcmp0(key, colorSchemeKey) == 0) static_cast<DesktopAppearance*>(data)->apply(value);
  g_variant_unref(value);
}

void DesktopAppearance::apply(GVariant* value) {
  GVariant* scheme = unwrapped(value);
  if (g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32)) {
    const gboolean dark = g_variant_get_uint32(scheme) == preferDark || ownPreferDark_;
    gboolean current = FALSE;
    g_object_get(settings_.get(), "gtk-application-prefer-dark-theme", &current, nullptr);
    // Set only on a change: windows report each change of the setting.
    if (current != dark) g_object_set(settings_.get(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(scheme);
}

}  // namespace plyx::gtk
