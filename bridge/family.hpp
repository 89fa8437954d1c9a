#pragma once
// The interface every command family of the page bridge implements.
//
// How to write a command family
// -----------------------------
// 1. Derive from plyx::bridge::Family and return the family's name from
//    name(): the page calls `plugin:<name>|<command>`, so the window family
//    answers "window".
// 2. Implement handle(). It runs on the main thread (the carriers deliver
//    every call there), so it may use windows, web views, menus and the
//    resource tables directly; work that blocks goes to the task pool. It
//    receives the command name without the `plugin:<name>|` prefix, the body,
//    the headers, the calling web view and a CallResolver. Return false for a
//    name the family does not know (the dispatcher then rejects with "Command
//    <name> not found"); otherwise return true and answer through
//    call.resolver exactly once: now, or later from any thread (copy the
//    resolver into the task). Read named arguments with the
//    readers of bridge/arguments.hpp, which produce the bridge's
//    invalid-argument texts:
//
//      bool handle(const CommandCall& call) override {
//        if (call.command == "join") {
//          auto parts = arg<std::vector<std::string>>(call, "paths");
//          if (!parts) return call.reject(parts.error()), true;
//          call.resolver.resolve(join(*parts));
//          return true;
//        }
//        return false;
//      }
//
// 3. Set-up that needs the shell goes into setup(); page scripts into
//    pageScripts() (installed after the bridge's own, in registration order).
// 4. Add the family to builtinFamilies() in bridge/families/builtin.cpp, or
//    register it with shell.addComponent() like any component: every Family
//    enters the shell's family registry when it is initialised.
// Access control has been decided before handle() runs; the entries that
// granted the call are in call.access for commands that read scopes.

#include <memory>
#include <string>
#include <vector>

#include "app/component.hpp"
#include "app/shell_handle.hpp"
#include "bridge/access/access_table.hpp"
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

  // Registers the family in the shell's registry, then runs setup().
  Result<void> initialize(const ShellHandle& shell, const nlohmann::json& settings) final;

 protected:
  // The family's own start-up, with its entry of the `plugins` settings (null if none).
  virtual Result<void> setup(const ShellHandle& shell, const nlohmann::json& settings) {
    (void)shell, (void)settings;
    return {};
  }
};

}  // namespace plyx::bridge
