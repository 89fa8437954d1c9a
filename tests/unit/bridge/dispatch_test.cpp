// Page calls end to end on the headless backend: both carriers, the
// dispatcher's order of checks, every row of the failure table.

#include <gtest/gtest.h>

#include "bridge/carriers/posted_message.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;
using test::bodyText;
using test::headerOf;
using test::pagePost;

// A posted call object, as the page's message carrier writes it.
std::string message(const std::string& cmd, const json& payload = json::object(),
                    std::optional<std::string> key = std::nullopt, const json& options = nullptr) {
  // Success runs callback 11 and failure 22, the same ids that pagePost puts into its headers, so
  // the id in a script shows which path was taken. Without a key argument the right key is used.
  json call{{"cmd", cmd}, {"callback", 11}, {"error", 22}, {"payload", payload},
            {"__SHELL_INVOKE_KEY__", key.value_or(test::testKeyText())}};
  // By default the field is left out altogether; it is not sent as null.
  if (!options.is_null()) call["options"] = options;
  return call.dump();
}

// The second argument is pasted in as JavaScript, so a string answer must come with its JSON
// quotes.
std::string callbackScript(int id, const std::string& js) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + js + ")";
}

// Each row: what the page sends, and what comes back on each carrier.
struct Row {
  // Also becomes part of the generated test's name, so it must stay distinct once its spaces are
  // replaced.
  const char* name;
  std::string command;
  json payload;
  std::string origin;        // the scheme request's Origin and the posting frame's address
  bool ok;                   // answered on the success path
  std::string value;         // the JSON answer
};

// Each row is a test of its own with a fresh shell, so no row depends on what an earlier one left
// behind.
class FailureTable : public ::testing::TestWithParam<Row> {};

TEST_P(FailureTable, BothCarriersAnswerAlike) {
  const auto& row = GetParam();
  test::TestShell shell;

  auto request = pagePost("", row.payload.dump());
  // The command goes in with a plain colon and bar, while other tests escape them as %3A and %7C;
  // both spellings have to name the same command.
  request.uri = "ipc://localhost/" + row.command;
  // Changes the Origin that pagePost has already set; appending another would leave two of them in
  // the request.
  for (auto& [name, value] : request.headers)
    if (name == "Origin") value = row.origin;
  const auto reply = shell.send(request);
  ASSERT_TRUE(reply);
  // A failed command is still answered with status 200; the outcome is carried by the
  // Shell-Response header alone.
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(headerOf(*reply, "Shell-Response"), row.ok ? "ok" : "error");
  EXPECT_EQ(headerOf(*reply, "Content-Type"), "application/json");
  EXPECT_EQ(bodyText(*reply), row.value);

  // A posted message is judged by its frame's full address, so the path after the origin must not
  // affect access.
  const auto scripts = shell.post(message(row.command, row.payload), row.origin + "/page");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], callbackScript(row.ok ? 11 : 22, row.value));
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, FailureTable,
    ::testing::Values(
        Row{"granted", "plugin:echo|echo", json{{"a", 1}}, "https://app.test", true, R"({"a":1})"},
        Row{"arguments", "plugin:echo|args", json{{"count", 3}}, "https://app.test", true,
            R"({"count":3,"label":null})"},
        Row{"rejected by the command", "plugin:echo|fail", json{{"code", 7}}, "https://app.test", false,
            R"({"code":7})"},
        Row{"other origin", "plugin:echo|echo", json::object(), "https://127.0.0.1:9", false,
            R"("Command plugin:echo|echo not allowed by ACL")"},
        Row{"not in the table", "plugin:window|start_dragging", json::object(), "https://app.test", false,
            R"("Command plugin:window|start_dragging not allowed by ACL")"},
        Row{"no bar", "plugin:window", json::object(), "https://app.test", false,
            R"("Command plugin:window not allowed by ACL")"},
        Row{"unknown family", "plugin:ghost|run", json::object(), "https://app.test", false,
            R"("plugin ghost not found")"},
        Row{"unknown command", "plugin:echo|missing", json::object(), "https://app.test", false,
            R"("Command missing not found")"},
        Row{"application command", "reload", json::object(), "https://app.test", false,
            R"("Command reload not found")"},
        Row{"application command of a remote page", "reload", json::object(), "https://other.test", false,
            R"("Command reload not allowed by ACL")"},
        Row{"missing argument", "plugin:echo|args", json::object(), "https://app.test", false,
            R"("invalid args `count` for command `args`: command args missing required key count")"},
        Row{"channel fetch is exempt", "plugin:__SHELL_CHANNEL__|fetch", json::object(), "https://other.test",
            false, R"("missing channel id header")"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "no bar" becomes
      // "no_bar". The cast is needed because isalnum is undefined for negative char values.
      std::string name = info.param.name;
      for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(Dispatch, BinaryBodiesTravelAsBytesBothWays) {
  test::TestShell shell;
  // The length is given because the first byte is zero, where a plain C string would end. The
  // bytes fe and ff are not valid UTF-8, so handling the body as text would not bring them back
  // unchanged.
  const std::string bytes("\x00\x01\xfe\xff", 4);
  const auto reply = shell.send(pagePost("plugin%3Aecho%7Cecho", bytes, "application/octet-stream"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(headerOf(*reply, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(headerOf(*reply, "Shell-Response"), "ok");
  EXPECT_EQ(bodyText(*reply), bytes);

  // Bytes sent to a command with named arguments.
  const auto args = shell.send(pagePost("plugin%3Aecho%7Cargs", "{}", std::nullopt));
  // This request has no Content-Type, so its body counts as bytes even though "{}" is valid JSON,
  // and named arguments cannot be read from it.
  ASSERT_TRUE(args);
  EXPECT_EQ(headerOf(*args, "Shell-Response"), "error");
  EXPECT_EQ(bodyText(*args),
            R"("invalid args `count` for command `args`: command args expected a value for key count but the IPC call used a bytes payload")");
}

TEST(Dispatch, AnswersFromAnotherThread) {
  test::TestShell shell;
  // Needs no polling: send() waits on a future, whichever thread fulfils it.
  const auto reply = shell.send(pagePost("plugin%3Aecho%7Clater", "[1,2,3]"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(bodyText(*reply), "[1,2,3]");

  // Counted before posting so that the answer cannot slip in ahead of the count. post() would not
  // do here: it runs the main thread's queue once, and the worker may not have queued its answer
  // by then.
  const auto before = shell.view().evaluatedScripts().size();
  (void)shell.shell().runOnMain([&] { shell.view().postMessage(message("plugin:echo|later", json{1}), "https://app.test/"); });
  // The answer comes from a worker thread and is queued to the main thread.
  std::vector<std::string> scripts;
  // Looks up to 200 times with 5 ms pauses, about a second in all, and stops at the first script.
  // Every look starts from the same count, so a late answer is still found.
  for (int i = 0; i < 200 && scripts.empty(); ++i) {
    scripts = shell.scriptsSince(before);
    if (scripts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], callbackScript(11, "[1]"));
}

TEST(Dispatch, HeadersReachTheCommand) {
  test::TestShell shell;
  // Asks for "x-probe" while the request carries "X-Probe": the lookup must ignore case.
  auto request = pagePost("plugin%3Aecho%7Cheader", R"({"name":"x-probe"})");
  request.headers.emplace_back("X-Probe", "scheme");
  const auto reply = shell.send(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(bodyText(*reply), R"("scheme")");

  // A posted message has no HTTP headers of its own, so they travel in the call's options.
  const auto scripts = shell.post(
      message("plugin:echo|header", json{{"name", "X-Probe"}}, std::nullopt, json{{"headers", {{"X-Probe", "message"}}}}));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], callbackScript(11, R"("message")"));
}

// A wrong key: no answer on either carrier, one line on standard error that
// quotes the key received and never the expected one.
TEST(Dispatch, WrongKeyNeverAnswersAndWritesOneLine) {
  test::TestShell shell;
  const std::string expected = test::testKeyText();
  // The line break tests the quoting: printed raw, it would spread the report over two lines.
  const std::string received = "wrong-key\nsecond line";
  auto request = pagePost("plugin%3Aecho%7Cecho");
  for (auto& [name, value] : request.headers)
    if (name == "Shell-Invoke-Key") value = "not-the-key";

  ::testing::internal::CaptureStderr();
  // Silence is the expected result, so the wait is cut from five seconds to 300 ms. An empty
  // result covers both a request dropped without an answer and one still pending.
  const auto reply = shell.send(request, std::chrono::milliseconds(300));
  const auto schemeErr = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reply);
  EXPECT_EQ(std::count(schemeErr.begin(), schemeErr.end(), '\n'), 1) << schemeErr;
  EXPECT_NE(schemeErr.find("\"not-the-key\""), std::string::npos) << schemeErr;
  EXPECT_NE(schemeErr.find("__SHELL_INVOKE_KEY__"), std::string::npos) << schemeErr;
  EXPECT_EQ(schemeErr.find(expected), std::string::npos);

  ::testing::internal::CaptureStderr();
  const auto scripts = shell.post(message("plugin:echo|echo", json::object(), received));
  const auto messageErr = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(std::count(messageErr.begin(), messageErr.end(), '\n'), 1) << messageErr;
  // In this raw string \n is a backslash and an n, the escaped form in which the break has to
  // appear.
  EXPECT_NE(messageErr.find(R"("wrong-key\nsecond line")"), std::string::npos) << messageErr;
  EXPECT_EQ(messageErr.find(expected), std::string::npos);

  // The key is checked before access: a refused command with a wrong key gets no answer either.
  ::testing::internal::CaptureStderr();
  // With the right key this command is refused with an access error through callback 22; here even
  // that must not be sent.
  EXPECT_TRUE(shell.post(message("plugin:window|start_dragging", json::object(), "x")).empty());
  const auto refusedErr = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(refusedErr.begin(), refusedErr.end(), '\n'), 1) << refusedErr;
}

TEST(PostedMessage, BadTextsGetAConsoleErrorAndNoAnswer) {
  test::TestShell shell;
  // Every text that has a key carries "k", which is not the shell's key. The complaint is still
  // about the text, so the message is parsed in full before the key is compared. 4294967296 is one
  // more than a 32-bit callback id can hold, and the NUL case is a complete call up to the zero
  // byte.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "parse error"},
      {std::string(R"({"cmd":"plugin:echo|echo","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})") +
           '\0' + "junk",
       "a JSON text holds no NUL byte"},
      {"[1]", "expected a call object"},
      {R"({"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
      {R"({"cmd":"x","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "at field `callback`"},
      {R"({"cmd":"x","callback":1,"error":4294967296,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "at field `error`"},
      {R"({"cmd":"x","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{}})", "missing field `__SHELL_INVOKE_KEY__`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k","options":{"headers":{"a b":"v"}}})",
       "invalid header `a b` `v`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k","options":{"headers":{"a":"v\n"}}})",
       "invalid header `a` `v\\n`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k","options":{"headers":{"a":1}}})",
       "invalid header `a` `1`"},
  };
  for (const auto& [text, part] : cases) {
    ::testing::internal::CaptureStderr();
    const auto scripts = shell.post(text);
    // A rejected key would have written a line here, so empty output shows that the key check was
    // not reached.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << text;
    ASSERT_EQ(scripts.size(), 1u) << text;
    // The report goes to the page's console and not to callback 2, even where the text names one.
    EXPECT_TRUE(scripts[0].starts_with("console.error(\"")) << scripts[0];
    EXPECT_NE(scripts[0].find(part), std::string::npos) << scripts[0];
  }
  // customProtocolIpcBlocked is accepted and changes nothing.
  const auto scripts = shell.post(message("plugin:echo|echo", json{{"b", true}}, std::nullopt,
                                          json{{"customProtocolIpcBlocked", true}}));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], callbackScript(11, R"({"b":true})"));
}

TEST(PostedMessage, WebViewGoneDropsTheMessage) {
  test::TestShell shell;
  // The bridge's state is fetched so that the handler can be called directly, with a web view the
  // carrier itself would not supply.
  const auto core = shell.shell().state<BridgeCore>();
  ASSERT_TRUE(core);
  const auto before = shell.view().evaluatedScripts().size();
  (void)shell.shell().runOnMain([&] {
    // No window is called "gone". The well-formed call would otherwise run a callback and the bad
    // text below would log to the console; without a web view both end silently.
    handlePostedMessage(*core, shell.shell(), shell.shell().webview("gone"), {message("plugin:echo|echo"), "https://app.test/"});
    handlePostedMessage(*core, shell.shell(), shell.shell().webview("gone"), {"not json", "https://app.test/"});
  });
  // Nothing may land in the "main" view in place of the missing one.
  EXPECT_TRUE(shell.scriptsSince(before).empty());
}

}  // namespace
}  // namespace plyx::bridge
