// Answers: the resolver's single answer, the two responders, the callback
// script's size rules and the argument readers' texts.

#include <gtest/gtest.h>

#include <thread>

#include "bridge/arguments.hpp"
#include "bridge/call_resolver.hpp"
#include "bridge/carriers/callback_script.hpp"
#include "bridge/carriers/responders.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;

std::string scriptFor(const std::string& js) { return "window.__SHELL_INTERNALS__.runCallback(5, " + js + ")"; }

// A JSON text of exactly n bytes that starts with the given character.
std::string jsonOfSize(char first, std::size_t n) {
  if (first == '[') return "[\"" + std::string(n - 4, 'a') + "\"]";
  if (first == '{') return "{\"k\":\"" + std::string(n - 8, 'a') + "\"}";
  return "\"" + std::string(n - 2, 'a') + "\"";
}

TEST(FormatCallbackScript, EmbedsLargeObjectsAndArraysThroughJsonParse) {
  struct Case {
    std::string json;
    bool throughParse;
  };
  const Case cases[] = {
      {jsonOfSize('[', 10240), false},  // exactly 10240 bytes: as is
      {jsonOfSize('{', 10240), false},
      {jsonOfSize('[', 10241), true},   // 10241 and an array: JSON.parse
      {jsonOfSize('{', 10241), true},
      {jsonOfSize('"', 10241), false},  // 10241 but a string: as is
      {"12", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(json::accept(c.json));
    const auto script = formatCallbackScript(5, c.json);
    ASSERT_TRUE(script) << c.json.size();
    const auto expected = c.throughParse ? scriptFor("JSON.parse('" + c.json + "')") : scriptFor(c.json);
    EXPECT_EQ(*script, expected) << c.json.size() << " " << c.json.front();
  }
}

TEST(FormatCallbackScript, EscapesTheStringLiteralAndRejectsInvalidJson) {
  // Backslashes and single quotes are escaped; line breaks between tokens too,
  // since a raw line break would end the literal.
  const std::string text = "[\"it's\",\"a\\\\b\",\n" + std::string(10240, ' ') + "1]";
  const auto script = formatCallbackScript(5, text);
  ASSERT_TRUE(script);
  const std::string body = "[\"it\\'s\",\"a\\\\\\\\b\",\\n" + std::string(10240, ' ') + "1]";
  EXPECT_EQ(*script, scriptFor("JSON.parse('" + body + "')"));
  EXPECT_EQ(script->find('\n'), std::string::npos);

  for (const char* bad : {"", "{", "undefined", "[1,]", "'x'"}) {
    const auto failed = formatCallbackScript(5, bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_FALSE(failed.error().message.empty());
  }
  // The JSON parser stops at a NUL byte; what follows it must not reach the script.
  using namespace std::string_literals;
  for (const auto& bad : {"{\"a\":1}\0\nalert(1)"s, "1\0"s, "[\"a\0b\"]"s}) {
    const auto failed = formatCallbackScript(5, bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_NE(failed.error().message.find("NUL byte"), std::string::npos) << failed.error().message;
  }
}

TEST(Responders, SchemeReplyByKind) {
  struct Case {
    BridgeResponse response;
    std::string body, type, verdict;
  };
  const Case cases[] = {
      {BridgeResponse::ok(R"({"a":1})"), R"({"a":1})", "application/json", "ok"},
      {BridgeResponse::okBytes({0, 255}), std::string("\0\xff", 2), "application/octet-stream", "ok"},
      {BridgeResponse::failure("no"), R"("no")", "application/json", "error"},
      {BridgeResponse::failure(json{{"kind", 1}}), R"({"kind":1})", "application/json", "error"},
  };
  for (const auto& c : cases) {
    const auto reply = schemeReplyFor(c.response);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), c.body);
    const platform::HttpHeaders expected{{"Content-Type", c.type},
                                         {"Shell-Response", c.verdict},
                                         {"Access-Control-Allow-Origin", "*"},
                                         {"Access-Control-Expose-Headers", "Shell-Response"}};
    EXPECT_EQ(reply.headers, expected);
  }
}

TEST(Responders, MessageScriptByKind) {
  EXPECT_EQ(messageScriptFor(BridgeResponse::ok("[1]"), 1, 2), "window.__SHELL_INTERNALS__.runCallback(1, [1])");
  // Bytes arrive as an ArrayBuffer on this carrier too.
  EXPECT_EQ(messageScriptFor(BridgeResponse::okBytes({0, 7, 255}), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(1, new Uint8Array([0,7,255]).buffer)");
  const auto large = messageScriptFor(BridgeResponse::okBytes(std::vector<std::uint8_t>(6000, 9)), 1, 2);
  EXPECT_TRUE(large.starts_with("window.__SHELL_INTERNALS__.runCallback(1, new Uint8Array(JSON.parse('[9,9,"))
      << large.substr(0, 80);
  EXPECT_TRUE(large.ends_with(",9]')).buffer)")) << large.substr(large.size() - 40);
  EXPECT_EQ(messageScriptFor(BridgeResponse::failure("bad"), 1, 2),
            "window.__SHELL_INTERNALS__.runCallback(2, \"bad\")");
  // A command that answered text that is not JSON: the error callback gets the parser's text.
  const auto broken = messageScriptFor(BridgeResponse::ok("{nope"), 1, 2);
  EXPECT_TRUE(broken.starts_with("window.__SHELL_INTERNALS__.runCallback(2, \"")) << broken;
  EXPECT_NE(broken.find("parse error"), std::string::npos) << broken;
}

TEST(CallResolver, AnswersOnceFromAnyThread) {
  std::atomic<int> answers{0};
  BridgeResponse got;
  CallResolver resolver("plugin:x|y", 1, 2, [&](BridgeResponse response, CallbackId callback, CallbackId error) {
    EXPECT_EQ(callback, 1u);
    EXPECT_EQ(error, 2u);
    got = std::move(response);
    ++answers;
  });
  EXPECT_FALSE(resolver.answered());
  std::thread([copy = resolver] { copy.reject("text"); }).join();
  EXPECT_TRUE(resolver.answered());
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(got.kind, BridgeResponse::Kind::error);
  EXPECT_EQ(got.errorValue, json("text"));  // a text becomes a JSON string
  // A second answer is a programming error: an assertion in debug builds, nothing otherwise.
  EXPECT_DEBUG_DEATH(resolver.resolve(1), "answered twice");
  EXPECT_EQ(answers, 1);
}

TEST(CallResolver, ConcurrentAnswersDeliverExactlyOne) {
#ifdef NDEBUG
  std::atomic<int> answers{0};
  CallResolver resolver("c", 1, 2, [&](BridgeResponse, CallbackId, CallbackId) { ++answers; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([resolver, i] { resolver.resolve(i); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers, 1);
#else
  GTEST_SKIP() << "a second answer asserts in debug builds";
#endif
}

// --- argument readers ---

CommandCall callWith(BridgeBody body) {
  return CommandCall{"cmd", std::move(body), {}, nullptr, ShellHandle::create(AppSettings{}, nullptr),
                     CallResolver("plugin:x|cmd", 1, 2, [](BridgeResponse, CallbackId, CallbackId) {}), {}};
}

TEST(Arguments, TheFourInvalidArgumentTexts) {
  const auto prefix = std::string("invalid args `n` for command `cmd`: ");
  {
    const auto call = callWith(json::object());
    EXPECT_EQ(arg<std::uint32_t>(call, "n").error().message, prefix + "command cmd missing required key n");
    const auto empty = arg<std::uint32_t>(call, "");
    EXPECT_EQ(empty.error().message,
              "invalid args `` for command `cmd`: command cmd has an argument with no name with a non-optional value");
  }
  {
    const auto call = callWith(std::vector<std::uint8_t>{1});
    EXPECT_EQ(arg<std::uint32_t>(call, "n").error().message,
              prefix + "command cmd expected a value for key n but the IPC call used a bytes payload");
    EXPECT_FALSE(optionalArg<std::uint32_t>(call, "n"));
  }
  {
    const auto call = callWith(json{{"n", "seven"}});
    const auto wrong = arg<std::uint32_t>(call, "n");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().message.starts_with(prefix + "invalid type")) << wrong.error().message;
    const auto text = arg<std::string>(callWith(json{{"n", 1}}), "n");
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().message.starts_with(prefix)) << text.error().message;
  }
}

TEST(Arguments, IntegersAreRangeChecked) {
  struct Case {
    json value;
    std::optional<std::uint32_t> u32;
    std::optional<std::int32_t> i32;
  };
  const Case cases[] = {
      {0, 0u, 0},
      {4294967295u, 4294967295u, std::nullopt},
      {4294967296ull, std::nullopt, std::nullopt},
      {-1, std::nullopt, -1},
      {-2147483648ll, std::nullopt, -2147483648},
      {-2147483649ll, std::nullopt, std::nullopt},
      {7.0, std::nullopt, std::nullopt},
      {7.5, std::nullopt, std::nullopt},
      {true, std::nullopt, std::nullopt},
      {"7", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto call = callWith(json{{"n", c.value}});
    const auto u = arg<std::uint32_t>(call, "n");
    const auto i = arg<std::int32_t>(call, "n");
    EXPECT_EQ(u.has_value(), c.u32.has_value()) << c.value;
    if (u && c.u32) EXPECT_EQ(*u, *c.u32);
    EXPECT_EQ(i.has_value(), c.i32.has_value()) << c.value;
    if (i && c.i32) EXPECT_EQ(*i, *c.i32);
  }
}

TEST(Arguments, OptionalMayBeAbsentOrNull) {
  for (const auto& body : {json::object(), json{{"n", nullptr}}}) {
    const auto value = optionalArg<std::string>(callWith(body), "n");
    ASSERT_TRUE(value) << body;
    EXPECT_FALSE(value->has_value());
  }
  const auto present = optionalArg<std::string>(callWith(json{{"n", "x"}}), "n");
  ASSERT_TRUE(present);
  EXPECT_EQ(**present, "x");
  // A required argument given as null fails with the decoder's text.
  const auto null = arg<std::string>(callWith(json{{"n", nullptr}}), "n");
  ASSERT_FALSE(null);
  EXPECT_TRUE(null.error().message.starts_with("invalid args `n` for command `cmd`: "));
}

}  // namespace
}  // namespace plyx::bridge
