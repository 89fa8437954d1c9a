#pragma once
// The path family: path arithmetic and the well-known folders.

#include <functional>

#include "bridge/family.hpp"
#include "bridge/families/path/resolve_directory.hpp"

namespace plyx::bridge {

class PathFamily final : public Family {
 public:
  using CurrentDirectory = std::function<Result<std::string>()>;
  // What the commands read besides their arguments.
  struct Places {
    std::optional<FolderSource> folders;  // the system's, made at set-up from the identifier
    CurrentDirectory currentDirectory;
  };

  PathFamily();
  // Tests give their own folders and current directory.
  PathFamily(FolderSource folders, CurrentDirectory currentDirectory);

  std::string name() const override { return "path"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
  // Publishes the platform's path separator and delimiter to the page.
  std::vector<std::string> pageScripts() const override;

 protected:
  Result<void> setup(const ShellHandle& shell, const nlohmann::json& settings) override;

 private:
  Places places_;
};

// The process's current directory, or "failed to read current dir: <system text>".
Result<std::string> processCurrentDirectory();

}  // namespace plyx::bridge
