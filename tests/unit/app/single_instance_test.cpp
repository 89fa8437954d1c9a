// One running shell per user: the lock and the hand-over socket, with real
// descriptors in a scratch folder. (flock locks belong to an open file, so a
// second claim in this process meets the first as another launch would.)
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/single_instance.hpp"

namespace plyx {
namespace {
namespace fs = std::filesystem;

struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "plyx-instance-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() { fs::remove_all(path); }
};

template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(SingleInstance, SecondLaunchHandsOverToTheFirst) {
  ScratchFolder scratch;
  const fs::path data = scratch.path / "share" / "com.plyxapp.desktop";
  auto first = SingleInstance::claim(data);
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  EXPECT_TRUE(fs::exists(data / "instance.lock"));
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  std::mutex lock;
  std::vector<std::string> tokens;
  first.serve([&](ActivationRequest request) {
    const std::lock_guard hold(lock);
    tokens.push_back(request.token);
  });

  // The launch's activation token reaches the first; a launch without one asks all the same.
  const std::vector<std::string> launched = {"launcher-42-host_TIME1234", "", "7c1f7d3e-wayland"};
  for (const auto& token : launched) {
    auto second = SingleInstance::claim(data, token);
    EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  }
  // claim() returns after the first one answered.
  const std::lock_guard hold(lock);
  EXPECT_EQ(tokens, launched);
}

TEST(SingleInstance, TheLockEndsWithItsHolder) {
  ScratchFolder scratch;
  {
    auto first = SingleInstance::claim(scratch.path);
    ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  }
  // A socket file left by an ended launch does not stand in the way.
  EXPECT_TRUE(fs::exists(scratch.path / "instance.sock"));
  auto next = SingleInstance::claim(scratch.path);
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
  std::atomic<int> activations = 0;
  next.serve([&](ActivationRequest) { ++activations; });
  auto after = SingleInstance::claim(scratch.path);
  EXPECT_EQ(after.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(activations.load(), 1);
}

TEST(SingleInstance, OnlyTheActivateLineActivates) {
  ScratchFolder scratch;
  auto first = SingleInstance::claim(scratch.path);
  std::atomic<int> activations = 0;
  first.serve([&](ActivationRequest) { ++activations; });
  const std::string path = (scratch.path / "instance.sock").string();
  const std::string tooLong = "activate " + std::string(maxActivationTokenLength + 1, 'a') + "\n";
  for (const std::string request : {"hello\n", "", "activate", "activate two words\n", tooLong.c_str()}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!request.empty()) ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ::shutdown(fd, SHUT_WR);
    char answer[8];
    // Closed unanswered (a line left partly unread may end in a reset).
    EXPECT_LE(::read(fd, answer, sizeof answer), 0) << "answered " << request;
    ::close(fd);
  }
  EXPECT_EQ(activations.load(), 0);
  auto second = SingleInstance::claim(scratch.path);
  EXPECT_TRUE(eventually([&] { return activations.load() == 1; }));
}

TEST(SingleInstance, AFolderThatCannotBeMadeRunsUnguarded) {
  ScratchFolder scratch;
  std::ofstream(scratch.path / "file") << "x";
  auto claimed = SingleInstance::claim(scratch.path / "file" / "data");
  EXPECT_EQ(claimed.role(), SingleInstance::Role::Primary);
}

TEST(SingleInstance, DataFolderFollowsXdg) {
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string keepData = savedData ? savedData : "", keepHome = savedHome ? savedHome : "";
  ::setenv("HOME", "/home/u", 1);
  struct Row {
    const char* dataHome;
    const char* expected;
  };
  for (const Row& row : {Row{nullptr, "/home/u/.local/share/id"}, Row{"", "/home/u/.local/share/id"},
                         Row{"/data", "/data/id"}}) {
    if (row.dataHome) ::setenv("XDG_DATA_HOME", row.dataHome, 1);
    else ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userDataFolder("id"), fs::path(row.expected)) << (row.dataHome ? row.dataHome : "(unset)");
  }
  if (savedData) ::setenv("XDG_DATA_HOME", keepData.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (savedHome) ::setenv("HOME", keepHome.c_str(), 1);
}

}  // namespace
}  // namespace plyx
