#pragma once
// The user's answer to "may the app show notifications?", kept between runs in
// a small JSON file, {"origin": "https://app.example", "allowed": true}. The
// answer holds only for the origin it was given to.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace plyx::platform {

struct NotificationAnswer {
  std::string origin;
  bool allowed = false;
  bool operator==(const NotificationAnswer&) const = default;
};

// Nothing for a damaged text (not JSON, a key missing or of the wrong type).
std::optional<NotificationAnswer> parseNotificationAnswer(std::string_view text);
std::string notificationAnswerText(const NotificationAnswer& answer);

// $XDG_CONFIG_HOME (or ~/.config)/<folderName>/notifications.json; nothing
// when neither folder is known.
std::optional<std::filesystem::path> notificationAnswerFile(const std::string& folderName);

// The answer kept for `origin`: nothing when none was kept, the file cannot be
// read, or it holds another origin's.
std::optional<bool> loadNotificationAnswer(const std::filesystem::path& file, const std::string& origin);
// Written under a temporary name and renamed into place; the folder is made (owner only) when missing.
Result<void> saveNotificationAnswer(const std::filesystem::path& file, const NotificationAnswer& answer);

}  // namespace plyx::platform
