#pragma once
// The interface every command family of the page bridge implements.
//
// How to write a command family
// -----------------------------
// 1. Derive from plyx::bridge::Family and return the family's name from
//    name(): the page calls `plugin:<name>|<command>`, so the window family
//    answers "window".
// 2. Declare the commands once, in a table (bridge/command_table.hpp): each
//    command's name, its handler and whether the family's default permission
//    set grants it. handle() is one lookup in it, and commandList() hands the
//    same table to the compiled access manifests:
//
//      void join(const CommandCall& call) {
//        auto parts = arg<std::vector<std::string>>(call, "paths");
//        if (!parts) return call.reject(parts.error());
//        call.resolver.resolve(path::join(*parts));
//      }
//      constexpr Command<> pathCommands[] = {{"join", join, Grant::byDefault}};
//
//      bool handle(const CommandCall& call) override { return runCommand(pathCommands, call); }
//      std::optional<CommandList> commandList() const override {
//        return CommandList{"core:path", listedCommands(pathCommands)};
//      }
//
//    handle() runs on the main thread (the carriers deliver every call
//    there), so handlers may use windows, web views, menus and the resource
//    tables directly; work that blocks goes to the task pool. A handler gets
//    the command name without the `plugin:<name>|` prefix, the body, the
//    headers, the calling web view and a CallResolver, and answers through
//    call.resolver exactly once: now, or later from any thread (copy the
//    resolver into the task). Read named arguments with the readers of
//    bridge/arguments.hpp, which produce the bridge's invalid-argument texts.
//    A name the table lacks makes handle() return false, and the dispatcher
//    rejects with "Command <name> not found".
// 3. Set-up that needs the shell goes into setup(); page scripts into
//    pageScripts() (installed after the bridge's own, in registration order).
// 4. Add the family to builtinFamilies() in bridge/families/builtin.cpp, or
//    hand it to registerBridge() as an adapter family (the updater's): the
//    compiled access manifests are built from those families' command lists
//    (bridge/access/compiled_manifests.cpp keeps the names only the manifests
//    know, and the core default set, which names each built-in family's).
//    Any other Family added with shell.addComponent() enters the shell's
//    family registry when it is initialised, granted by no compiled manifest.
// Access control has been decided before handle() runs; the entries that
// granted the call are in call.access for commands that read scopes.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/component.hpp"
#include "app/shell_handle.hpp"
#include "bridge/access/access_table.hpp"
#include "bridge/access/family_manifest.hpp"
#include "bridge/call.hpp"
#include "bridge/call_resolver.hpp"

namespace plyx::bridge {

// One command call as a family receives it.
struct CommandCall {
  std::string command;  // without the `plugin:<family>|` prefix
  BridgeBody body;
  Headers headers;
  std::shared_ptr<ShellWebView> webview;  // the calling web view; its platform view is for the main thread only
  ShellHandle shell;
  CallResolver resolver;
  std::vector<AccessEntry> access;  // the entries that granted the call (empty for exempt commands)

  void reject(const Error& error) const { resolver.reject(error.message); }
};

class Family : public Component, public std::enable_shared_from_this<Family> {
 public:
  // Handles a command of this family, on the main thread; false when the name is not one of its commands.
  virtual bool handle(const CommandCall& call) = 0;

  // The family's commands for the compiled access manifests; none for a
  // family that the manifests do not describe (the channel's, test families).
  virtual std::optional<CommandList> commandList() const { return std::nullopt; }

  // Registers the family in the shell's registry, then runs setup().
  Result<void> initialize(const ShellHandle& shell, const nlohmann::json& settings) final;

 protected:
  // The family's own start-up, with its entry of the `plugins` settings (null if none).
  virtual Result<void> setup(const ShellHandle& shell, const nlohmann::json& settings) {
    (void)shell, (void)settings;
    return {};
  }
};

// The command lists of the families the compiled manifests describe: the
// first group's, then the second's, each in its order.
std::vector<CommandList> commandListsOf(std::span<const std::shared_ptr<Family>> families,
                                        std::span<const std::shared_ptr<Family>> more = {});

}  // namespace plyx::bridge
