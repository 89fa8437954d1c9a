/*
 * Decodes the icon a page gives for a menu item and resolves it for the model. decodeIcon tells
 * system icon names from image arguments; resolveIcon later keeps a system name as it is and turns
 * an image argument into an image with the help of the page's resource table. The name table
 * serves two questions: whether a name is known at all, and which freedesktop icon, if any, stands
 * for it.
 */
#include "bridge/families/menu/icons.hpp"

#include <array>

#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

// Both views point at string literals, so they stay valid for the whole run and may be handed out
// freely.
struct SystemIconEntry {
  std::string_view name;
  std::string_view freedesktop;  // empty: nothing near it on this desktop
};

// Several names share one icon, such as "GoLeft" and "LeftFacingTriangle" with "go-previous", so a
// system name can't be worked back from the freedesktop one.
constexpr std::array systemIcons{
    SystemIconEntry{"Add", "list-add"},
    SystemIconEntry{"Advanced", "preferences-other"},
    SystemIconEntry{"Bluetooth", "bluetooth"},
    SystemIconEntry{"Bookmarks", "user-bookmarks"},
    SystemIconEntry{"Caution", "dialog-warning"},
    SystemIconEntry{"ColorPanel", ""},
    SystemIconEntry{"ColumnView", ""},
    SystemIconEntry{"Computer", "computer"},
    SystemIconEntry{"EnterFullScreen", "view-fullscreen"},
    SystemIconEntry{"Everyone", "system-users"},
    SystemIconEntry{"ExitFullScreen", "view-restore"},
    SystemIconEntry{"FlowView", ""},
    SystemIconEntry{"Folder", "folder"},
    SystemIconEntry{"FolderBurnable", "media-optical"},
    SystemIconEntry{"FolderSmart", "folder-saved-search"},
    SystemIconEntry{"FollowLinkFreestanding", "go-jump"},
    SystemIconEntry{"FontPanel", "preferences-desktop-font"},
    SystemIconEntry{"GoLeft", "go-previous"},
    SystemIconEntry{"GoRight", "go-next"},
    SystemIconEntry{"Home", "go-home"},
    SystemIconEntry{"IChatTheater", "camera-web"},
    SystemIconEntry{"IconView", "view-grid"},
    SystemIconEntry{"Info", "dialog-information"},
    SystemIconEntry{"InvalidDataFreestanding", "dialog-error"},
    SystemIconEntry{"LeftFacingTriangle", "go-previous"},
    SystemIconEntry{"ListView", "view-list"},
    SystemIconEntry{"LockLocked", "changes-prevent"},
    SystemIconEntry{"LockUnlocked", "changes-allow"},
    SystemIconEntry{"MenuMixedState", "list-remove"},
    SystemIconEntry{"MenuOnState", "object-select"},
    SystemIconEntry{"MobileMe", ""},
    SystemIconEntry{"MultipleDocuments", "view-paged"},
    SystemIconEntry{"Network", "network-workgroup"},
    SystemIconEntry{"Path", ""},
    SystemIconEntry{"PreferencesGeneral", "preferences-system"},
    SystemIconEntry{"QuickLook", "document-print-preview"},
    SystemIconEntry{"RefreshFreestanding", "view-refresh"},
    SystemIconEntry{"Refresh", "view-refresh"},
    SystemIconEntry{"Remove", "list-remove"},
    SystemIconEntry{"RevealFreestanding", "edit-find"},
    SystemIconEntry{"RightFacingTriangle", "go-next"},
    SystemIconEntry{"Share", "document-send"},
    SystemIconEntry{"Slideshow", "x-office-presentation"},
    SystemIconEntry{"SmartBadge", ""},
    SystemIconEntry{"StatusAvailable", "user-available"},
    SystemIconEntry{"StatusNone", "user-offline"},
    SystemIconEntry{"StatusPartiallyAvailable", "user-away"},
    SystemIconEntry{"StatusUnavailable", "user-busy"},
    SystemIconEntry{"StopProgressFreestanding", "process-stop"},
    SystemIconEntry{"StopProgress", "process-stop"},
    SystemIconEntry{"TrashEmpty", "user-trash"},
    SystemIconEntry{"TrashFull", "user-trash-full"},
    SystemIconEntry{"User", "avatar-default"},
    SystemIconEntry{"UserAccounts", "system-users"},
    SystemIconEntry{"UserGroup", "system-users"},
    SystemIconEntry{"UserGuest", "avatar-default"},
};

// An exact match that minds case: "Folder" is found, "folder" is not. The pointer leads into the
// constant table and needs no freeing.
const SystemIconEntry* find(std::string_view name) {
  for (const auto& entry : systemIcons)
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace

// Also true for names with no freedesktop icon, such as "ColorPanel"; a page may use them without
// an error at decoding.
bool isSystemIconName(std::string_view name) { return find(name) != nullptr; }

std::optional<std::string_view> freedesktopIconName(std::string_view systemName) {
  const auto* entry = find(systemName);
  // Nothing comes back in two cases, an unknown name and a known one with no near icon;
  // isSystemIconName tells them apart. "Home" gives "go-home".
  if (!entry || entry->freedesktop.empty()) return std::nullopt;
  return entry->freedesktop;
}

// System names are tried first, so the string "Folder" is always the system icon; any other
// string, and any other JSON value, goes on to the image decoder.
Result<IconArgument> decodeIcon(const nlohmann::json& value) {
  // The is_string test has to come first, since get_ref throws when the value is of another type.
  if (value.is_string() && isSystemIconName(value.get_ref<const std::string&>()))
    return SystemIcon{value.get<std::string>()};
  auto image = decodeImageArgument(value);
  // The image decoder's own message is replaced, because the value may have been meant as an icon
  // name and not an image.
  if (!image) return fail(std::string(notAnIconText));
  // The image sits inside the result, so without the move it would be copied into the returned
  // value.
  return std::move(*image);
}

Result<EntryIcon> resolveIcon(const IconArgument& icon, const PageResourceTable& table) {
  // The system name is passed on untranslated, so a name with no freedesktop icon does not fail
  // here either.
  if (const auto* system = std::get_if<SystemIcon>(&icon)) return *system;
  // Only an image argument needs the table, and only this path can fail.
  return PLYX_TRY(resolveImage(std::get<ImageArgument>(icon), table));
}

}  // namespace plyx::bridge::menu
