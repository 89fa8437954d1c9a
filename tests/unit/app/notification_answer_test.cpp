/*
 * Covers how the user's answer about notifications is turned into text, kept in a file and read
 * back for one origin. Saving writes the origin together with the yes or no, and loading returns
 * the answer only when the origin matches. Damaged, absent or unreadable content gives no answer,
 * which is distinct from a stored false. The file tests work in a scratch folder that is made
 * before and removed after each one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform/notification_answer.hpp"

namespace plyx::platform {
namespace {

namespace fs = std::filesystem;

TEST(NotificationAnswer, TextRoundTripsAndDamageIsNoAnswer) {
  const NotificationAnswer answer{"https://app.example:8443", true};
  EXPECT_EQ(parseNotificationAnswer(notificationAnswerText(answer)), answer);
  // A missing key or a value of the wrong type counts the same as broken JSON, so half an answer
  // is not used.
  const char* damaged[] = {"", "{", "[]", "{\"origin\":\"https://a\"}", "{\"allowed\":true}",
                           "{\"origin\":1,\"allowed\":true}", "{\"origin\":\"https://a\",\"allowed\":\"yes\"}"};
  for (const char* text : damaged) EXPECT_EQ(parseNotificationAnswer(text), std::nullopt) << text;
}

class NotificationAnswerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("plyx-notification-answer-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(NotificationAnswerFile, KeptForItsOriginOnly) {
  // The "new" folder does not exist yet, so the save has to create it, with access for the owner
  // alone.
  const auto file = folder_ / "new" / "notifications.json";
  EXPECT_EQ(loadNotificationAnswer(file, "https://app.example"), std::nullopt);  // never asked
  ASSERT_TRUE(saveNotificationAnswer(file, {"https://app.example", false}));
  EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(loadNotificationAnswer(file, "https://app.example"), false);
  EXPECT_EQ(loadNotificationAnswer(file, "https://app.example:444"), std::nullopt);  // another origin never inherits it
  ASSERT_TRUE(saveNotificationAnswer(file, {"https://app.example", true}));
  EXPECT_EQ(loadNotificationAnswer(file, "https://app.example"), true);
}

TEST_F(NotificationAnswerFile, WhatCannotBeReadIsNoAnswer) {
  const auto fifo = folder_ / "notifications.json";
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(loadNotificationAnswer(fifo, "https://app.example"), std::nullopt);  // and no hang
  const auto damaged = folder_ / "damaged.json";
  std::ofstream(damaged) << "{\"origin\":\"https://app.example\",\"allo";
  EXPECT_EQ(loadNotificationAnswer(damaged, "https://app.example"), std::nullopt);
}

TEST(NotificationAnswerFileName, UnderTheConfigFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(notificationAnswerFile("com.plyxapp.desktop"), fs::path("/cfg/com.plyxapp.desktop/notifications.json"));
  // An unset variable is put back as unset, not as empty, so later tests in this process see the
  // environment they started with.
  if (saved) setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace plyx::platform
