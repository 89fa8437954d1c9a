/*
 * Turns an answer into a line of JSON and back, and keeps it in a file under the user's
 * configuration folder. Loading reads, parses and compares the origin, and a failure at any step
 * looks the same to the caller as no answer. Saving makes the folder first, then hands the text to
 * the atomic write.
 */
#include "app/platform/notification_answer.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/private_file.hpp"

namespace plyx::platform {
namespace {

constexpr std::size_t maxFileBytes = 4096;

}  // namespace

std::optional<NotificationAnswer> parseNotificationAnswer(std::string_view text) {
  // With exceptions turned off, bad text gives a discarded value. That is not an object, so the
  // next check rejects it along with arrays and plain values.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto origin = json.find("origin");
  const auto allowed = json.find("allowed");
  // Types are checked before get, which throws on a mismatch.
  if (origin == json.end() || !origin->is_string() || allowed == json.end() || !allowed->is_boolean())
    return std::nullopt;
  return NotificationAnswer{origin->get<std::string>(), allowed->get<bool>()};
}

std::string notificationAnswerText(const NotificationAnswer& answer) {
  // The ordered variant writes keys as inserted, so origin comes first; plain json would sort
  // them.
  nlohmann::ordered_json json;
  json["origin"] = answer.origin;
  json["allowed"] = answer.allowed;
  return json.dump() + "\n";
}

std::optional<std::filesystem::path> notificationAnswerFile(const std::string& folderName) {
  std::filesystem::path base;
  // An empty or relative value is passed over and HOME is tried.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / folderName / "notifications.json";
}

std::optional<bool> loadNotificationAnswer(const std::filesystem::path& file, const std::string& origin) {
  const auto text = readSmallRegularFile(file, maxFileBytes);
  if (!text) return std::nullopt;
  const auto answer = parseNotificationAnswer(*text);
  if (!answer || answer->origin != origin) return std::nullopt;
  return answer->allowed;
}

Result<void> saveNotificationAnswer(const std::filesystem::path& file, const NotificationAnswer& answer) {
  std::error_code error;
  // The mode is set only on a folder made here; an existing one keeps its own.
  if (!std::filesystem::exists(file.parent_path(), error)) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return fail("cannot make the folder " + file.parent_path().string() + ": " + error.message());
    ::chmod(file.parent_path().c_str(), 0700);
  }
  return writeFileAtomically(file, notificationAnswerText(answer), 0600);
}

}  // namespace plyx::platform
