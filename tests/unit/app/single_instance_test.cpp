// One running shell per user: the lock and the hand-over socket, with real
// descriptors in scratch folders. (flock locks belong to an open file, so a
// second claim in this process meets the first as another launch would.) The
// cases with another local user make real accounts and need root.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "app/single_instance.hpp"
#include "tests/support/local_user.hpp"
#include "tests/support/scratch_folder.hpp"

namespace plyx {
namespace {
namespace fs = std::filesystem;

template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A connected client of the socket at `path`, or -1.
int connectTo(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.string().size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the other end sends before it closes, waiting at most `seconds`.
std::optional<std::string> readUntilClosed(int fd, int seconds) {
  std::string got;
  while (true) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, seconds * 1000) <= 0) return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* saved = std::getenv(name)) saved_ = saved;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

struct Folders {
  test::ScratchFolder scratch{"plyx-instance"};
  fs::path data = scratch / "share/com.plyxapp.desktop";
  fs::path sockets = scratch / "run";
  Folders() { fs::create_directories(sockets); }
  fs::path socket() const { return instanceSocketPath(sockets, data); }
};

TEST(SingleInstance, SecondLaunchHandsOverToTheFirst) {
  Folders folders;
  auto first = SingleInstance::claim(folders.data, folders.sockets);
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  EXPECT_TRUE(fs::exists(folders.data / "instance.lock"));
  EXPECT_EQ(fs::status(folders.data).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folders.socket()).type(), fs::file_type::socket);
  std::atomic<int> activations = 0;
  first.serve([&] { ++activations; });

  for (int launch = 1; launch <= 2; ++launch) {
    auto second = SingleInstance::claim(folders.data, folders.sockets);
    EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
    // claim() returns after the first one answered.
    EXPECT_EQ(activations.load(), launch);
  }
}

TEST(SingleInstance, TheLockEndsWithItsHolder) {
  Folders folders;
  {
    auto first = SingleInstance::claim(folders.data, folders.sockets);
    ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  }
  // A socket file left by an ended launch does not stand in the way.
  EXPECT_TRUE(fs::exists(folders.socket()));
  auto next = SingleInstance::claim(folders.data, folders.sockets);
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
  std::atomic<int> activations = 0;
  next.serve([&] { ++activations; });
  auto after = SingleInstance::claim(folders.data, folders.sockets);
  EXPECT_EQ(after.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(activations.load(), 1);
}

TEST(SingleInstance, OnlyAnActivateLineActivates) {
  Folders folders;
  auto first = SingleInstance::claim(folders.data, folders.sockets);
  std::atomic<int> activations = 0;
  first.serve([&] { ++activations; });
  struct Row {
    std::string request;
    bool activates;
  };
  // Words after the verb are details a later launch may add; an unfinished line is nothing.
  for (const Row& row : {Row{"hello\n", false}, Row{"", false}, Row{"activate", false}, Row{"activated\n", false},
                         Row{std::string(5000, 'a') + "\n", false}, Row{"activate\n", true},
                         Row{"activate token=abc\n", true}}) {
    const int before = activations.load();
    const int fd = connectTo(folders.socket());
    ASSERT_GE(fd, 0);
    if (!row.request.empty()) ASSERT_EQ(::write(fd, row.request.data(), row.request.size()), static_cast<ssize_t>(row.request.size()));
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(readUntilClosed(fd, 10), row.activates ? "ok\n" : "") << row.request.substr(0, 20);
    ::close(fd);
    EXPECT_EQ(activations.load(), before + (row.activates ? 1 : 0)) << row.request.substr(0, 20);
  }
}

// Clients that connect and say nothing neither delay a launch's hand-over nor
// stay connected past their deadline.
TEST(SingleInstance, IdleClientsDoNotHoldUpAHandOver) {
  Folders folders;
  auto first = SingleInstance::claim(folders.data, folders.sockets);
  std::atomic<int> activations = 0;
  first.serve([&] { ++activations; });
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(connectTo(folders.socket()));
  for (const int fd : idle) ASSERT_GE(fd, 0);

  // The launch waits for the answer, so the activation has happened when it returns.
  auto second = SingleInstance::claim(folders.data, folders.sockets);
  EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(activations.load(), 1);
  for (const int fd : idle) {
    EXPECT_EQ(readUntilClosed(fd, 30), "") << "an idle client is still connected";
    ::close(fd);
  }
}

TEST(SingleInstance, AFolderThatCannotBeMadeRunsUnguarded) {
  Folders folders;
  std::ofstream(folders.scratch / "file") << "x";
  auto claimed = SingleInstance::claim(folders.scratch / "file" / "data", folders.sockets);
  EXPECT_EQ(claimed.role(), SingleInstance::Role::Primary);
}

// However long the data folder's path, the socket is a file in the private
// folder and never a name in the abstract namespace any user can reach.
TEST(SingleInstance, ALongDataFolderStillHandsOverThroughAFile) {
  Folders folders;
  const fs::path data = folders.scratch / std::string(120, 'd') / std::string(120, 'e') / "com.plyxapp.desktop";
  auto first = SingleInstance::claim(data, folders.sockets);
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  std::atomic<int> activations = 0;
  first.serve([&] { ++activations; });
  EXPECT_EQ(fs::status(instanceSocketPath(folders.sockets, data)).type(), fs::file_type::socket);
  auto second = SingleInstance::claim(data, folders.sockets);
  EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(activations.load(), 1);
  std::ifstream sockets("/proc/net/unix");
  const std::string table{std::istreambuf_iterator<char>(sockets), std::istreambuf_iterator<char>()};
  EXPECT_EQ(table.find("@plyx-instance"), std::string::npos);
}

TEST(SingleInstance, TheSocketFolderIsPrivateToTheUser) {
  test::ScratchFolder scratch("plyx-runtime");
  const fs::path runtime = scratch / "runtime";
  const fs::path tmp = scratch / "tmp";
  fs::create_directories(runtime);
  fs::create_directories(tmp);
  const fs::path fallback = tmp / ("plyx-" + std::to_string(::geteuid()));
  EnvironmentVariable tmpdir("TMPDIR", tmp.c_str());
  struct Row {
    const char* what;
    const char* runtimeDir;
    mode_t runtimeMode;
    std::function<void()> plant;
    std::optional<fs::path> expected;
  };
  const Row rows[] = {
      {"a private runtime folder", runtime.c_str(), 0700, [] {}, runtime},
      {"no runtime folder", nullptr, 0700, [] {}, fallback},
      {"a relative runtime folder", "run", 0700, [] {}, fallback},
      {"a runtime folder others can enter", runtime.c_str(), 0755, [] {}, fallback},
      {"a link at the fallback's name", nullptr, 0700,
       [&] {
         fs::create_directories(scratch / "elsewhere");
         fs::permissions(scratch / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scratch / "elsewhere", fallback);
       },
       std::nullopt},
      {"a file at the fallback's name", nullptr, 0700, [&] { std::ofstream(fallback) << "x"; }, std::nullopt},
      {"an open folder at the fallback's name", nullptr, 0700,
       [&] {
         fs::create_directory(fallback);
         fs::permissions(fallback, fs::perms(0777));
       },
       std::nullopt},
  };
  for (const Row& row : rows) {
    fs::remove_all(fallback);
    ::chmod(runtime.c_str(), row.runtimeMode);
    EnvironmentVariable variable("XDG_RUNTIME_DIR", row.runtimeDir);
    row.plant();
    EXPECT_EQ(privateRuntimeFolder(), row.expected) << row.what;
    if (row.expected == fallback) {
      struct stat status{};
      ASSERT_EQ(::lstat(fallback.c_str(), &status), 0) << row.what;
      EXPECT_TRUE(S_ISDIR(status.st_mode)) << row.what;
      EXPECT_EQ(status.st_mode & 07777, 0700u) << row.what;
    }
  }
}

// Another local user, with a socket folder opened up as far as it goes, can
// neither bring the window up nor hear a launch's request.
class SingleInstanceAgainstAnotherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = test::LocalUser::make("attacker");
    if (!made) GTEST_SKIP() << made.error();
    attacker_.emplace(std::move(*made));
    // Searchable and writable by all, as the worst case of a shared folder.
    fs::permissions(folders_.scratch.path(), fs::perms(0755));
    fs::permissions(folders_.sockets, fs::perms(01777));
  }
  Folders folders_;
  std::optional<test::LocalUser> attacker_;
};

TEST_F(SingleInstanceAgainstAnotherUser, TheirRequestIsRefused) {
  auto first = SingleInstance::claim(folders_.data, folders_.sockets);
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  std::atomic<int> activations = 0;
  first.serve([&] { ++activations; });
  fs::permissions(folders_.socket(), fs::perms(0777));
  const fs::path socket = folders_.socket();
  // 0: connected and closed unanswered; 1: answered; 2: could not connect.
  const int outcome = attacker_->run([&] {
    const int fd = connectTo(socket);
    if (fd < 0) return 2;
    // The shell may close the connection before the request is even sent.
    (void)!::send(fd, "activate\n", 9, MSG_NOSIGNAL);
    const auto answer = readUntilClosed(fd, 10);
    return answer && answer->empty() ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(activations.load(), 0);
  auto ours = SingleInstance::claim(folders_.data, folders_.sockets);
  EXPECT_EQ(ours.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(activations.load(), 1);
}

TEST_F(SingleInstanceAgainstAnotherUser, TheirListenerAtThePathHearsNothing) {
  // The running shell holds the lock; its socket was removed and another
  // user's listener took the name.
  auto first = SingleInstance::claim(folders_.data, std::nullopt);
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  const fs::path socket = folders_.socket();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // 0: a client connected and sent nothing; 1: it sent something; 2: no client came; 3: could not listen.
  auto squatter = std::async(std::launch::async, [&] {
    return attacker_->run([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, socket.c_str(), socket.string().size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return 3;
      (void)!::write(ready[1], "r", 1);
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, 20000) <= 0) return 2;
      const int client = ::accept(fd, nullptr, nullptr);
      const auto heard = readUntilClosed(client, 10);
      return heard && heard->empty() ? 0 : 1;
    });
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  auto second = SingleInstance::claim(folders_.data, folders_.sockets);
  EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(squatter.get(), 0);
}

TEST_F(SingleInstanceAgainstAnotherUser, TheirFolderAtTheFallbackNameIsNotUsed) {
  EnvironmentVariable runtime("XDG_RUNTIME_DIR", nullptr);
  EnvironmentVariable tmpdir("TMPDIR", folders_.sockets.c_str());
  const fs::path fallback = folders_.sockets / ("plyx-" + std::to_string(::geteuid()));
  const fs::path theirs = folders_.sockets / "theirs";
  for (const bool asLink : {false, true}) {
    fs::remove_all(fallback);
    fs::remove_all(theirs);
    const int planted = attacker_->run([&] {
      if (::mkdir(theirs.c_str(), 0700) != 0) return 1;
      return asLink ? ::symlink(theirs.c_str(), fallback.c_str()) : ::mkdir(fallback.c_str(), 0777);
    });
    ASSERT_EQ(planted, 0);
    EXPECT_EQ(privateRuntimeFolder(), std::nullopt) << (asLink ? "link" : "folder");
    auto first = SingleInstance::claim(folders_.data);
    EXPECT_EQ(first.role(), SingleInstance::Role::Primary);
    for (const auto& folder : {fallback, theirs})
      if (!fs::is_symlink(folder))
        EXPECT_TRUE(fs::is_empty(folder)) << folder << " got an entry";
  }
}

TEST(SingleInstance, DataFolderFollowsXdg) {
  EnvironmentVariable home("HOME", "/home/u");
  struct Row {
    const char* dataHome;
    const char* expected;
  };
  for (const Row& row : {Row{nullptr, "/home/u/.local/share/id"}, Row{"", "/home/u/.local/share/id"},
                         Row{"/data", "/data/id"}, Row{"relative/data", "/home/u/.local/share/id"}}) {
    EnvironmentVariable dataHome("XDG_DATA_HOME", row.dataHome);
    EXPECT_EQ(userDataFolder("id"), fs::path(row.expected)) << (row.dataHome ? row.dataHome : "(unset)");
  }
}

}  // namespace
}  // namespace plyx
