#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/access/access_authority.hpp"
#include "bridge/access/label_pattern.hpp"
#include "bridge/access/local_address.hpp"
#include "bridge/access/resolve_access.hpp"
#include "product/product_shell.hpp"

namespace plyx::bridge {
namespace {

constexpr std::string_view appUrl = "https://app.plyx.app/";

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
  struct Row {
    std::string pattern;
    std::string_view label;
    bool matches;
  };
  const Row rows[] = {
      {"main", "main", true},     {"main", "Main", false},   {"main", "main2", false}, {"main", "", false},
      {"main*", "main2", true},   {"m?in", "main", true},    {"m?in", "maain", false}, {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false}, {"*", "", true},           {"*", "a/b", true},       {"\\*", "*", true},
      {"\\*", "x", false},        {"MAIN", "main", false},
      {"main", std::string_view("main\0x", 6), false},  {"main*", std::string_view("main\0x", 6), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(LabelPattern(row.pattern).matches(row.label), row.matches) << row.pattern << " vs " << row.label;
}

TEST(LocalAddress, ClassifiesByTheFrontEndOrigin) {
  const LocalAddressClassifier classifier(appUrl);
  struct Row {
    std::string_view address;
    bool local;
  };
  const Row rows[] = {
      // The hosted application's origin, whatever the path, query, fragment or user information.
      {"https://app.plyx.app", true},
      {"https://app.plyx.app/", true},
      {"https://app.plyx.app/deep/page?q=1#frag", true},
      {"https://user:secret@app.plyx.app/x", true},
      {"https://APP.Plyx.App/", true},
      {"https://app.plyx.app:443/", true},  // the default port is never written
      // Another scheme, host or an explicit other port.
      {"http://app.plyx.app", false},
      {"wss://app.plyx.app", false},
      {"https://app.plyx.app:8443", false},
      {"https://evil.plyx.app", false},
      {"https://app.plyx.app.evil.example", false},
      {"https://evil.example/https://app.plyx.app/", false},
      // Anything under shell://localhost.
      {"shell://localhost", true},
      {"shell://localhost/any/path?x#y", true},
      {"shell://LOCALHOST/", true},
      {"shell://other/", false},
      {"shell://127.0.0.1/", false},
      // Not URLs, opaque origins, other schemes.
      {"null", false},
      {"", false},
      {"about:blank", false},
      {"file:///etc/passwd", false},
      {"ipc://localhost/", false},
      {std::string_view("https://app.plyx.app\0.evil", 26), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(classifier.isLocalAddress(row.address), row.local) << row.address;
    const CallOrigin origin = classifier.classify(row.address);
    EXPECT_EQ(origin, row.local ? CallOrigin::local() : CallOrigin::remote(std::string(row.address))) << row.address;
  }
}

TEST(LocalAddress, FallsBackToShellLocalhostAndAsksTheSchemeRegistry) {
  const LocalAddressClassifier noFrontEnd("not a url");
  EXPECT_TRUE(noFrontEnd.isLocalAddress("shell://localhost/index.html"));
  EXPECT_FALSE(noFrontEnd.isLocalAddress("https://app.plyx.app/"));

  const LocalAddressClassifier withPort("https://localhost:8443/");
  EXPECT_TRUE(withPort.isLocalAddress("https://localhost:8443"));
  EXPECT_FALSE(withPort.isLocalAddress("https://localhost"));
  EXPECT_FALSE(withPort.isLocalAddress("https://localhost:8444"));

  std::vector<std::string> asked;
  const LocalAddressClassifier withSchemes(appUrl, [&](std::string_view scheme) {
    asked.emplace_back(scheme);
    return scheme == "asset";
  });
  EXPECT_TRUE(withSchemes.isLocalAddress("asset://localhost/picture.png"));
  EXPECT_FALSE(withSchemes.isLocalAddress("other://localhost/"));
  EXPECT_EQ(asked, (std::vector<std::string>{"asset", "other"}));
}

// The whole judgement of one call, as the dispatcher makes it: classify the
// page address, look the command up under the authority lock, decide.
std::string judge(const AccessAuthority& authority, std::string_view address, std::string_view window,
                  std::string_view command) {
  const CallOrigin origin = LocalAddressClassifier(appUrl).classify(address);
  auto access = authority.lock();
  const auto entries = access.resolveAccess(command, window, "main", origin);
  auto decision = decideAccess(command, origin, entries.has_value(), access.checkAppCommands());
  return decision ? "allowed" : decision.error().message;
}

TEST(AccessDecision, TheProductsEdgeCases) {
  auto authority = AccessAuthority::createCompiled(productCommandLists());
  ASSERT_TRUE(authority) << authority.error().message;
  const std::string app = "https://app.plyx.app/some/page";
  const std::string other = "https://elsewhere.example/";
  struct Row {
    std::string_view address;
    std::string_view window;
    std::string_view command;
    std::string_view expected;
  };
  const Row rows[] = {
      {app, "main", "plugin:window|title", "allowed"},
      {app, "main", "plugin:webview|print", "Command plugin:webview|print not allowed by ACL"},
      {other, "main", "plugin:window|title", "Command plugin:window|title not allowed by ACL"},
      {other, "main", "plugin:updater|check", "Command plugin:updater|check not allowed by ACL"},
      // Application commands: checked only for remote callers.
      {other, "main", "greet", "Command greet not allowed by ACL"},
      {app, "main", "greet", "allowed"},
      // Origins that differ from the front end only in path, query or fragment are local.
      {"https://app.plyx.app/?q=1#x", "main", "plugin:path|join", "allowed"},
      {"http://app.plyx.app/", "main", "plugin:path|join", "Command plugin:path|join not allowed by ACL"},
      {"https://app.plyx.app:444/", "main", "plugin:path|join", "Command plugin:path|join not allowed by ACL"},
      {"shell://localhost/anything", "main", "plugin:app|version", "allowed"},
      // The window pattern is the whole label "main", case-sensitively.
      {app, "Main", "plugin:window|title", "Command plugin:window|title not allowed by ACL"},
      {app, "main2", "plugin:window|title", "Command plugin:window|title not allowed by ACL"},
      // The channel fetch passes for any caller.
      {app, "main", "plugin:__SHELL_CHANNEL__|fetch", "allowed"},
      {other, "main", "plugin:__SHELL_CHANNEL__|fetch", "allowed"},
      {other, "Main", "plugin:__SHELL_CHANNEL__|fetch", "allowed"},
      // The shell's own page scripts are judged like any caller.
      {app, "main", "plugin:window|internal_toggle_maximize", "allowed"},
      {app, "main", "plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
      {app, "main", "plugin:webview|set_webview_zoom", "Command plugin:webview|set_webview_zoom not allowed by ACL"},
      // Unknown and malformed keys get the same refusal.
      {app, "main", "plugin:window", "Command plugin:window not allowed by ACL"},
      {app, "main", "plugin:nothing|here", "Command plugin:nothing|here not allowed by ACL"},
      {app, "main", "plugin:window|title ", "Command plugin:window|title  not allowed by ACL"},
      {app, "main", "plugin:tray|new", "allowed"},  // granted; the dispatcher then finds no tray family
  };
  for (const auto& row : rows)
    EXPECT_EQ(judge(**authority, row.address, row.window, row.command), row.expected)
        << row.address << " " << row.window << " " << row.command;
}

AccessEntry entry(AccessContext context, std::vector<std::string> windows, std::vector<std::string> webviews,
                  std::optional<std::uint64_t> scopeId = std::nullopt) {
  return AccessEntry{std::move(context), {windows.begin(), windows.end()}, {webviews.begin(), webviews.end()},
                     scopeId};
}

TEST(ResolveAccess, DenialsFirstThenContextThenWebViewOrWindowPatterns) {
  auto remotePattern = UrlPattern::create("https://*.partner.example/*");
  ASSERT_TRUE(remotePattern);
  const auto partner = AccessContext::remoteMatching(std::make_shared<const UrlPattern>(*remotePattern));
  CommandAccessTable table;
  table.allowed["plugin:x|both"] = {entry(AccessContext::local(), {"main"}, {}, 1),
                                    entry(AccessContext::local(), {}, {"side-*"}, 2),
                                    entry(partner, {"main"}, {}, 3)};
  table.allowed["plugin:x|denied"] = {entry(AccessContext::local(), {"main"}, {})};
  // A local denial that names another window still wins: denial patterns are not consulted.
  table.denied["plugin:x|denied"] = {entry(AccessContext::local(), {"elsewhere"}, {})};
  table.allowed["plugin:x|remote-denied"] = {entry(partner, {"*"}, {})};
  table.denied["plugin:x|remote-denied"] = {entry(AccessContext::local(), {"*"}, {})};

  const auto local = CallOrigin::local();
  const auto fromPartner = CallOrigin::remote("https://a.partner.example/page");
  const auto fromStranger = CallOrigin::remote("https://stranger.example/");
  auto scopes = [](const std::optional<std::vector<AccessEntry>>& found) {
    std::vector<std::uint64_t> ids;
    if (found)
      for (const auto& e : *found) ids.push_back(e.scopeId.value_or(0));
    return ids;
  };
  using Ids = std::vector<std::uint64_t>;
  EXPECT_EQ(scopes(resolveAccess(table, "plugin:x|both", "main", "main", local)), (Ids{1}));
  EXPECT_EQ(scopes(resolveAccess(table, "plugin:x|both", "main", "side-1", local)), (Ids{1, 2}));  // table order
  EXPECT_EQ(scopes(resolveAccess(table, "plugin:x|both", "other", "side-1", local)), (Ids{2}));
  EXPECT_FALSE(resolveAccess(table, "plugin:x|both", "other", "other", local));
  EXPECT_EQ(scopes(resolveAccess(table, "plugin:x|both", "main", "main", fromPartner)), (Ids{3}));
  EXPECT_FALSE(resolveAccess(table, "plugin:x|both", "main", "main", fromStranger));
  EXPECT_FALSE(resolveAccess(table, "plugin:x|denied", "main", "main", local));
  EXPECT_FALSE(resolveAccess(table, "plugin:x|missing", "main", "main", local));
  // A pattern test that fails (an address too long to match) counts as no match.
  EXPECT_FALSE(resolveAccess(table, "plugin:x|both", "main", "main",
                             CallOrigin::remote("https://a.partner.example/" + std::string(100'000, 'x'))));
  // A denial for local callers does not touch remote ones.
  EXPECT_TRUE(resolveAccess(table, "plugin:x|remote-denied", "main", "main", fromPartner));
}

TEST(AccessDecisionRule, WhenTheCheckApplies) {
  struct Row {
    std::string_view command;
    bool local;
    bool granted;
    bool checkAppCommands;
    bool allowed;
  };
  const Row rows[] = {
      {"plugin:a|b", true, true, false, true},      {"plugin:a|b", true, false, false, false},
      {"plugin:a|b", false, false, false, false},   {"plugin:a|b", false, true, false, true},
      {"app_cmd", true, false, false, true},        {"app_cmd", false, false, false, false},
      {"app_cmd", true, false, true, false},        {"app_cmd", true, true, true, true},
      {"plugin:__SHELL_CHANNEL__|fetch", false, false, false, true},
      {"plugin:__SHELL_CHANNEL__|fetch", true, false, true, true},
  };
  for (const auto& row : rows) {
    const auto origin = row.local ? CallOrigin::local() : CallOrigin::remote("https://x.example/");
    auto decision = decideAccess(row.command, origin, row.granted, row.checkAppCommands);
    EXPECT_EQ(decision.has_value(), row.allowed) << row.command << " local=" << row.local;
    if (!decision) {
      EXPECT_EQ(decision.error().message, "Command " + std::string(row.command) + " not allowed by ACL");
    }
  }
}

TEST(AccessAuthority, OneLockSerialisesReadersAcrossThreads) {
  auto authority = AccessAuthority::createCompiled(productCommandLists());
  ASSERT_TRUE(authority);
  std::atomic<bool> otherGotLock = false;
  std::thread other;
  {
    auto access = (*authority)->lock();
    other = std::thread([&] {
      auto second = (*authority)->lock();
      otherGotLock = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotLock.load());  // still waiting for the first reader
    EXPECT_TRUE(access.resolveAccess("plugin:window|title", "main", "main", CallOrigin::local()));
  }
  other.join();
  EXPECT_TRUE(otherGotLock.load());

  // Many readers at once agree with a single-threaded answer.
  std::atomic<int> granted = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto access = (*authority)->lock();
        if (access.resolveAccess("plugin:path|join", "main", "main", CallOrigin::local()) &&
            !access.resolveAccess("plugin:webview|print", "main", "main", CallOrigin::local()) &&
            !access.checkAppCommands())
          ++granted;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(granted.load(), 2000);
}

TEST(AccessAuthority, ScopeValuesByIdAndFamily) {
  auto table = std::make_shared<CommandAccessTable>();
  table->commandScopes[7] = ScopeValues{{nlohmann::json("$HOME/*")}, {nlohmann::json("$HOME/.ssh")}};
  table->globalScopes["fs"] = ScopeValues{{nlohmann::json(1)}, {}};
  auto authority = AccessAuthority::create(std::make_shared<const ManifestList>(), table);
  auto access = authority->lock();
  EXPECT_EQ(access.commandScope(7).allow.front(), "$HOME/*");
  EXPECT_EQ(&access.commandScope(7), &access.commandScope(7));  // decoded once, then cached
  EXPECT_TRUE(access.commandScope(8).allow.empty());
  EXPECT_EQ(access.globalScope("fs").allow.size(), 1u);
  EXPECT_TRUE(access.globalScope("other").deny.empty());

  auto compiled = AccessAuthority::createCompiled(productCommandLists());
  ASSERT_TRUE(compiled);
  EXPECT_TRUE((*compiled)->lock().commandScope(1).allow.empty());
}

}  // namespace
}  // namespace plyx::bridge
