#pragma once
// Screens and the pointer as GDK reports them, in physical pixels.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "app/platform/geometry.hpp"

namespace plyx::gtk {

std::vector<platform::MonitorInfo> allMonitors();
std::optional<platform::MonitorInfo> primaryMonitor();
std::optional<platform::MonitorInfo> monitorOf(GtkWindow* window);
platform::PointerPosition pointerPosition();

}  // namespace plyx::gtk
