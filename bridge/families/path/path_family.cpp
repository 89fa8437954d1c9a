/*
 * Answers the page's path commands by decoding arguments, calling the pure functions of path_ops
 * or the folder lookup, and settling the call once with a value or an error. One constant table
 * drives both dispatch and the published command list, so the two cannot drift apart. What
 * commands need from the system sits in one Places value, completed by setup() and read-only while
 * commands run. The page script receives the separator and delimiter as text, so the page need not
 * ask for them.
 */
#include "bridge/families/path/path_family.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "bridge/arguments.hpp"
#include "bridge/command_table.hpp"
#include "bridge/families/path/path_ops.hpp"
#include "bridge/page_scripts.hpp"

namespace plyx::bridge {
namespace {

// Settles the call on either branch, so a handler must return after it and not answer again.
void answer(const CommandCall& call, const Result<nlohmann::json>& result) {
  if (!result) return call.reject(result.error());
  call.resolver.resolve(*result);
}

// Commands of a `paths` list.
template <Result<nlohmann::json> (*op)(const std::vector<std::string>&, const PathFamily::Places&)>
void pathsCommand(const CommandCall& call, const PathFamily::Places& places) {
  auto paths = arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.reject(paths.error());
  answer(call, op(*paths, places));
}

// Commands of one `path`.
template <Result<nlohmann::json> (*op)(const std::string&)>
void textCommand(const CommandCall& call, const PathFamily::Places&) {
  auto text = arg<std::string>(call, "path");
  if (!text) return call.reject(text.error());
  answer(call, op(*text));
}

Result<nlohmann::json> pathJoin(const std::vector<std::string>& paths, const PathFamily::Places&) {
  return path::join(paths);
}
// The current directory is read on each call, even when a path in the list is absolute, so a
// failed read rejects the command in that case too.
Result<nlohmann::json> pathResolve(const std::vector<std::string>& paths, const PathFamily::Places& places) {
  return path::resolve(paths, places.currentDirectory());
}
Result<nlohmann::json> pathNormalize(const std::string& p) { return path::normalize(p); }
Result<nlohmann::json> pathDirname(const std::string& p) { return path::dirname(p); }
Result<nlohmann::json> pathExtname(const std::string& p) { return path::extname(p); }
Result<nlohmann::json> pathIsAbsolute(const std::string& p) { return path::isAbsolute(p); }

void basenameCommand(const CommandCall& call, const PathFamily::Places&) {
  auto text = arg<std::string>(call, "path");
  if (!text) return call.reject(text.error());
  auto ext = optionalArg<std::string>(call, "ext");
  if (!ext) return call.reject(ext.error());
  // A missing `ext` becomes a null pointer, which strips nothing; otherwise the pointer refers to
  // the local `ext`, which outlives the call.
  auto name = path::basename(*text, *ext ? &**ext : nullptr);
  if (!name) return call.reject(name.error());
  call.resolver.resolve(*name);
}

void resolveDirectoryCommand(const CommandCall& call, const PathFamily::Places& places) {
  auto code = arg<std::uint32_t>(call, "directory");
  if (!code) return call.reject(code.error());
  auto tail = optionalArg<std::string>(call, "path");
  if (!tail) return call.reject(tail.error());
  // This must come before resolveDirectory, which appends the tail without looking for "..":
  // "../x" would otherwise lead out of the chosen folder.
  if (*tail && climbsUp(**tail)) return call.reject(invalidArgs(call.command, "path", traversalText));
  // Dereferencing `folders` relies on setup() having run, or on the constructor that was given a
  // source.
  auto folder = resolveDirectory(*code, *tail, *places.folders);
  if (!folder) return call.reject(folder.error());
  call.resolver.resolve(*folder);
}

constexpr Command<const PathFamily::Places> pathCommands[] = {
    {"join", pathsCommand<pathJoin>, Grant::byDefault},
    {"resolve", pathsCommand<pathResolve>, Grant::byDefault},
    {"normalize", textCommand<pathNormalize>, Grant::byDefault},
    {"dirname", textCommand<pathDirname>, Grant::byDefault},
    {"extname", textCommand<pathExtname>, Grant::byDefault},
    {"is_absolute", textCommand<pathIsAbsolute>, Grant::byDefault},
    {"basename", basenameCommand, Grant::byDefault},
    {"resolve_directory", resolveDirectoryCommand, Grant::byDefault},
};

}  // namespace

Result<std::string> processCurrentDirectory() {
  std::string buffer(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and so on; another error
  // ends the loop with the system's text.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return fail(std::string("failed to read current dir: ") + std::strerror(errno));
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the buffer at the terminator getcwd wrote, or the result would carry trailing zero bytes.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::vector<std::string> PathFamily::pageScripts() const {
  auto text = embeddedScript("path.js");
  if (!text) return {};
  // Each value goes in as a JSON string with its quotes, so / becomes "/" and the script gets a
  // valid literal. Just the first occurrence of a placeholder is replaced, and an absent one is
  // skipped.
  for (const auto& [placeholder, value] : {std::pair{std::string_view("__SHELL_PATH_SEPARATOR__"), path::separator},
                                           std::pair{std::string_view("__SHELL_PATH_DELIMITER__"), path::delimiter}})
    if (const auto at = text->find(placeholder); at != std::string::npos)
      text->replace(at, placeholder.size(), nlohmann::json(std::string(value)).dump());
  return {std::move(*text)};
}

// Folders stay empty here because the identifier is not known until setup().
PathFamily::PathFamily() : places_{.currentDirectory = processCurrentDirectory} {}

PathFamily::PathFamily(FolderSource folders, CurrentDirectory currentDirectory)
    : places_{std::move(folders), std::move(currentDirectory)} {}

// Folders given to the constructor are kept; the system's are made only when there are none.
Result<void> PathFamily::setup(const ShellHandle& shell, const nlohmann::json&) {
  if (!places_.folders) places_.folders = systemFolders(shell.settings().identifier);
  return {};
}

bool PathFamily::handle(const CommandCall& call) { return runCommand(pathCommands, call, std::as_const(places_)); }

std::optional<CommandList> PathFamily::commandList() const {
  return CommandList{"core:path", listedCommands(pathCommands)};
}

}  // namespace plyx::bridge
