#pragma once
// A fresh folder under the system temporary directory, removed with
// everything inside when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plyx::test {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "plyx-test");
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
void writeFile(const std::filesystem::path& file, std::string_view content);
std::string readFile(const std::filesystem::path& file);

// Runs `argv` (searched in PATH) with stdout and stderr collected; returns the exit status (-1 on failure to start).
struct CommandOutcome {
  int status = -1;
  std::string output;
};
CommandOutcome runCommand(const std::vector<std::string>& argv, const std::filesystem::path& workingDir = {});

}  // namespace plyx::test
