#pragma once
// One running shell per user: the first launch holds a lock in its data folder
// and listens on a local socket in a folder private to the user; a second
// launch finds the lock held, asks the first to bring its window forward and
// ends, before it opens the website data or starts an update task.
//
// Works without a session bus (plain X servers, CI), unlike D-Bus name
// ownership, and guards exactly what must not be shared: the data folder.
// Only processes of the same user are heard, and a client that connects and
// says nothing never holds up the others.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/activation_request.hpp"

namespace plyx {

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process runs the shell
    Secondary,  // another process does and was asked to come forward
  };

  // Takes the lock in `dataFolder` (made when missing); the hand-over socket
  // lives in privateRuntimeFolder(). When the folder or the lock cannot be
  // made, the shell runs as primary without the guard; without a private
  // folder for the socket, a second launch still ends but cannot hand over.
  // A secondary hands `activationToken` (the launch's own, see
  // launchActivationToken) to the primary.
  static SingleInstance claim(const std::filesystem::path& dataFolder);
  static SingleInstance claim(const std::filesystem::path& dataFolder,
                              const std::optional<std::filesystem::path>& socketFolder,
                              std::string_view activationToken = {});

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }

  // Primary: answers later launches on a thread of its own, calling
  // `activate` with each one's request (it must hop to the main thread itself).
  void serve(std::function<void(ActivationRequest)> activate);

 private:
  SingleInstance() = default;
  Role role_ = Role::Primary;
  int lockFd_ = -1;
  int listenFd_ = -1;
};

// The folder the shell keeps its website data in: $XDG_DATA_HOME (or
// ~/.local/share) and the application identifier.
std::filesystem::path userDataFolder(std::string_view identifier);

// A folder only this user can enter, for sockets: $XDG_RUNTIME_DIR when it is
// ours and closed to others, else <$TMPDIR or /tmp>/plyx-<uid>, made 0700 and
// checked to be our own folder and not a link. Nothing when neither holds.
std::optional<std::filesystem::path> privateRuntimeFolder();

// The hand-over socket's path for a data folder: a name made from the data
// folder's path, in `socketFolder`.
std::filesystem::path instanceSocketPath(const std::filesystem::path& socketFolder,
                                         const std::filesystem::path& dataFolder);

}  // namespace plyx
