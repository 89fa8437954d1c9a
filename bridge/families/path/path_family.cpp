#include "bridge/families/path/path_family.hpp"

#include <cerrno>
#include <cstring>
#include <map>

#include <unistd.h>

#include "bridge/arguments.hpp"
#include "bridge/families/path/path_ops.hpp"
#include "bridge/page_scripts.hpp"

namespace plyx::bridge {
namespace {

using PathsCommand = Result<nlohmann::json> (*)(const std::vector<std::string>&, const PathFamily::CurrentDirectory&);
using TextCommand = Result<nlohmann::json> (*)(const std::string&);

const std::map<std::string, PathsCommand, std::less<>> pathsCommands{
    {"join", [](const auto& paths, const auto&) -> Result<nlohmann::json> { return path::join(paths); }},
    {"resolve",
     [](const auto& paths, const auto& cwd) -> Result<nlohmann::json> { return path::resolve(paths, cwd()); }},
};

const std::map<std::string, TextCommand, std::less<>> textCommands{
    {"normalize", [](const std::string& p) -> Result<nlohmann::json> { return path::normalize(p); }},
    {"dirname", [](const std::string& p) -> Result<nlohmann::json> { return path::dirname(p); }},
    {"extname", [](const std::string& p) -> Result<nlohmann::json> { return path::extname(p); }},
    {"is_absolute", [](const std::string& p) -> Result<nlohmann::json> { return path::isAbsolute(p); }},
};

void answer(const CommandCall& call, const Result<nlohmann::json>& result) {
  if (!result) return call.reject(result.error());
  call.resolver.resolve(*result);
}

void basenameCommand(const CommandCall& call) {
  auto text = arg<std::string>(call, "path");
  if (!text) return call.reject(text.error());
  auto ext = optionalArg<std::string>(call, "ext");
  if (!ext) return call.reject(ext.error());
  auto name = path::basename(*text, *ext ? &**ext : nullptr);
  if (!name) return call.reject(name.error());
  call.resolver.resolve(*name);
}

void resolveDirectoryCommand(const CommandCall& call, const FolderSource& folders) {
  auto code = arg<std::uint32_t>(call, "directory");
  if (!code) return call.reject(code.error());
  auto tail = optionalArg<std::string>(call, "path");
  if (!tail) return call.reject(tail.error());
  if (*tail && climbsUp(**tail)) return call.reject(invalidArgs(call.command, "path", traversalText));
  auto folder = resolveDirectory(*code, *tail, folders);
  if (!folder) return call.reject(folder.error());
  call.resolver.resolve(*folder);
}

}  // namespace

Result<std::string> processCurrentDirectory() {
  std::string buffer(4096, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return fail(std::string("failed to read current dir: ") + std::strerror(errno));
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::vector<std::string> PathFamily::pageScripts() const {
  auto text = embeddedScript("path.js");
  if (!text) return {};
  for (const auto& [placeholder, value] : {std::pair{std::string_view("__SHELL_PATH_SEPARATOR__"), path::separator},
                                           std::pair{std::string_view("__SHELL_PATH_DELIMITER__"), path::delimiter}})
    if (const auto at = text->find(placeholder); at != std::string::npos)
      text->replace(at, placeholder.size(), nlohmann::json(std::string(value)).dump());
  return {std::move(*text)};
}

PathFamily::PathFamily() : currentDirectory_(processCurrentDirectory) {}

PathFamily::PathFamily(FolderSource folders, CurrentDirectory currentDirectory)
    : folders_(std::move(folders)), currentDirectory_(std::move(currentDirectory)) {}

Result<void> PathFamily::setup(const ShellHandle& shell, const nlohmann::json&) {
  if (!folders_) folders_ = systemFolders(shell.settings().identifier);
  return {};
}

bool PathFamily::handle(const CommandCall& call) {
  if (const auto command = pathsCommands.find(call.command); command != pathsCommands.end()) {
    auto paths = arg<std::vector<std::string>>(call, "paths");
    if (!paths) return call.reject(paths.error()), true;
    answer(call, command->second(*paths, currentDirectory_));
    return true;
  }
  if (const auto command = textCommands.find(call.command); command != textCommands.end()) {
    auto text = arg<std::string>(call, "path");
    if (!text) return call.reject(text.error()), true;
    answer(call, command->second(*text));
    return true;
  }
  if (call.command == "basename") return basenameCommand(call), true;
  if (call.command == "resolve_directory") return resolveDirectoryCommand(call, *folders_), true;
  return false;
}

}  // namespace plyx::bridge
