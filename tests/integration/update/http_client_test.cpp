/*
 * Runs the updater's HTTP client against a local HTTPS server and a local proxy, covering bodies,
 * redirects, time-outs, certificates, proxy settings and throwing handlers. Most tests register
 * replies on the fixture's server, call the fetch helper, and compare the recorded head, body and
 * error with what was served. Where the request itself matters, the test reads it back from the
 * server's log or counts the proxy's tunnels. The proxy tests change environment variables, which
 * are shared by the whole process, so they clear the relevant names before setting their own.
 * Tests that need a failed connection use an unused loopback port.
 */
#include "update/http/http_client.hpp"

#include "tests/support/http_test_proxy.hpp"
#include "tests/support/https_test_server.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <new>

#include <cstdlib>

namespace plyx::update {
namespace {

using test::HttpReply;
using test::HttpsTestServer;
using namespace std::chrono_literals;

// What one get call handed to its caller. The head stays empty when the transfer failed before a
// final response, which several tests rely on; pieces keeps the size of each body callback, so a
// test can tell streaming from one large delivery.
struct Fetched {
  UpdateResult<void> result;
  std::optional<HttpResponseHead> head;
  std::vector<std::size_t> pieces;
  std::string body;
};

// Builds a new client for each call, so a change to the options or the environment between two
// calls applies to the second. The handlers write into a local by reference, which works because
// get has finished with them by the time it returns.
Fetched fetch(const std::string& url, HttpClientOptions options, const HeaderMap& headers = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client) << client.error().message;
  Fetched out{{}, {}, {}, {}};
  out.result = client->get(
      url, headers,
      [&](const HttpResponseHead& head) {
        // Also guards redirects: if the head of a 301 or 307 were passed on, the final response
        // would arrive as a second head and fail here.
        EXPECT_FALSE(out.head) << "the head is delivered once";
        out.head = head;
        // True asks for the body; HeadHandlerCanDeclineTheBody covers the other answer.
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        out.pieces.push_back(piece.size());
        out.body.append(piece.begin(), piece.end());
      });
  return out;
}

// GoogleTest builds a new fixture object for each test, so routes and logged requests do not carry
// over from one test to the next.
class HttpClientTest : public ::testing::Test {
 protected:
  // Adds the test server's own CA as an extra root, so certificate checks stay switched on and
  // still succeed.
  HttpClientOptions trusting() const {
    return HttpClientOptions{.userAgent = updaterUserAgent("0.1.0"), .extraCaPem = server.caPem()};
  }
  HttpsTestServer server;
};

TEST_F(HttpClientTest, StreamsBodyWithLengthAndSendsItsOwnHeaders) {
  const std::string body(300'000, 'p');
  // 300,000 bytes in pieces of 65,536 make four full pieces and one of 37,856; the pauses between
  // them keep the body from arriving all at once.
  server.route("/pkg", HttpReply{.body = body, .pieceSize = 65536, .pieceDelay = 5ms});
  HeaderMap headers;
  headers.append("Accept", "application/octet-stream");
  // libcurl drops a custom header written as a name and colon with nothing after it, so an empty
  // value needs its own form to reach the server.
  headers.append("X-Empty", "");
  headers.append("X-Twice", "1");
  headers.append("X-Twice", "2");
  auto got = fetch(server.url("/pkg"), trusting(), headers);
  ASSERT_TRUE(got.result) << got.result.error().message;
  ASSERT_TRUE(got.head);
  EXPECT_EQ(got.head->status, 200);
  EXPECT_EQ(got.head->contentLength, body.size());
  EXPECT_EQ(got.body, body);
  // The exact number is left open, because libcurl and the network decide how the bytes are
  // grouped into callbacks.
  EXPECT_GT(got.pieces.size(), 1u);

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("user-agent"), "plyx-desktop/0.1.0");
  // libcurl sends an Accept header of its own by default; a list of exactly one value shows that
  // the caller's replaced it instead of joining it.
  EXPECT_EQ(request.headerValues("accept"), std::vector<std::string>{"application/octet-stream"});
  // With a compressed reply, Content-Length would count the compressed bytes and no longer equal
  // the size of the body delivered.
  EXPECT_FALSE(request.hasHeader("accept-encoding"));
  EXPECT_TRUE(request.hasHeader("x-empty"));
  EXPECT_EQ(request.headerValues("x-twice"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(HttpClientTest, ChunkedBodyHasNoLength) {
  const std::string body(100'000, 'c');
  server.route("/chunked", HttpReply{.body = body, .chunked = true, .pieceSize = 10'000});
  // omitLength keeps the server from adding its own length, so the handwritten "+3" is the value
  // the client has to parse.
  server.route("/plus", HttpReply{.headers = {{"Content-Length", "+3"}}, .body = "abc", .omitLength = true});
  auto chunked = fetch(server.url("/chunked"), trusting());
  ASSERT_TRUE(chunked.result) << chunked.result.error().message;
  EXPECT_FALSE(chunked.head->contentLength);
  EXPECT_EQ(chunked.body, body);
  auto plus = fetch(server.url("/plus"), trusting());
  ASSERT_TRUE(plus.result) << plus.result.error().message;
  EXPECT_EQ(plus.head->contentLength, 3u);
}

TEST_F(HttpClientTest, ContentLengthValues) {
  // The largest 64-bit value is accepted, and the next one, 2^64, gives no value instead of
  // wrapping to 0. One leading plus is allowed; a second plus, a minus, an inner space, a hex
  // prefix or empty text gives no value.
  const std::pair<std::string_view, std::optional<std::uint64_t>> rows[] = {
      {"12", 12}, {"+12", 12}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt}, {"0x10", std::nullopt}, {"++1", std::nullopt},
  };
  for (const auto& [text, value] : rows) EXPECT_EQ(parseContentLength(text), value) << text;
}

TEST_F(HttpClientTest, StatusesWithoutBody) {
  // A 204 carries no body, so the head has to be delivered even though no body byte ever follows
  // to trigger it.
  server.route("/none", HttpReply{.status = 204});
  server.route("/missing", HttpReply{.status = 404, .body = "gone"});
  server.route("/odd", HttpReply{.status = 499, .reason = "Client Closed"});
  const std::pair<std::string, long> rows[] = {{"/none", 204}, {"/missing", 404}, {"/odd", 499}};
  for (const auto& [path, status] : rows) {
    auto got = fetch(server.url(path), trusting());
    // An error status is still a completed transfer: get reports success, and judging the status
    // is left to whoever receives the head.
    ASSERT_TRUE(got.result) << path << ": " << got.result.error().message;
    ASSERT_TRUE(got.head) << path;
    EXPECT_EQ(got.head->status, status);
  }
}

TEST_F(HttpClientTest, HeadHandlerCanDeclineTheBody) {
  // One MiB, large enough that a body passed on despite the refusal would show up in the second
  // handler.
  server.route("/big", HttpReply{.status = 500, .body = std::string(1 << 20, 'x')});
  auto client = HttpClient::create(trusting());
  bool bodySeen = false;
  auto result = client->get(
      server.url("/big"), {}, [](const HttpResponseHead& head) { return head.status == 200; },
      [&](std::span<const std::uint8_t>) { bodySeen = true; });
  // Declining the body counts as success, so a caller must look at the status it saw in the head,
  // not at the result, to know why no data came.
  EXPECT_TRUE(result);
  EXPECT_FALSE(bodySeen);
}

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  // Builds the chain /r0 to /r1 and on to /r11, alternating 307 and 301. Starting at /r1 takes ten
  // redirects to land; starting at /r0 takes eleven.
  for (int i = 0; i < 11; ++i)
    server.route("/r" + std::to_string(i), HttpReply::redirect(server.url("/r" + std::to_string(i + 1)), i % 2 ? 301 : 307));
  server.route("/r11", HttpReply{.body = "landed"});
  auto ten = fetch(server.url("/r1"), trusting());
  ASSERT_TRUE(ten.result) << ten.result.error().message;
  EXPECT_EQ(ten.head->status, 200);
  EXPECT_EQ(ten.body, "landed");
  EXPECT_EQ(ten.head->contentLength, 6u);  // the final response's length, not a redirect's

  auto eleven = fetch(server.url("/r0"), trusting());
  ASSERT_FALSE(eleven.result);
  EXPECT_EQ(eleven.result.error().kind, UpdateErrorKind::Transfer);
  // The limit is reported as an error without handing over the head of the redirect that exceeded
  // it.
  EXPECT_FALSE(eleven.head);
}

TEST_F(HttpClientTest, TransferFailures) {
  // Both replies stop after 50,000 of 200,000 bytes. The first falls short of its Content-Length;
  // the second has no length, so the cut shows by the missing final chunk.
  server.route("/drop", HttpReply{.body = std::string(200'000, 'd'), .dropAfter = 50'000});
  server.route("/drop-chunked", HttpReply{.body = std::string(200'000, 'd'), .chunked = true,
                                          .dropAfter = 50'000, .pieceSize = 10'000});
  server.route("/slow-head", HttpReply{.body = "late", .delay = 3s});
  // Ten single bytes 500 ms apart take well over four seconds in total, though the head itself
  // comes at once.
  server.route("/slow-body", HttpReply{.body = std::string(10, 's'), .pieceSize = 1, .pieceDelay = 500ms});

  for (const char* path : {"/drop", "/drop-chunked"}) {
    auto dropped = fetch(server.url(path), trusting());
    ASSERT_FALSE(dropped.result) << path;
    EXPECT_EQ(dropped.result.error().kind, UpdateErrorKind::Transfer);
    EXPECT_TRUE(dropped.head) << path << ": the head arrived before the cut";
    EXPECT_LT(dropped.body.size(), 200'000u);
  }
  for (const char* path : {"/slow-head", "/slow-body"}) {
    auto options = trusting();
    options.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto late = fetch(server.url(path), options);
    ASSERT_FALSE(late.result) << path;
    EXPECT_EQ(late.result.error().kind, UpdateErrorKind::Transfer);
    // The bound lies far above the 300 ms time-out, to tolerate a slow machine, yet below the time
    // either reply needs to finish, so passing it means the time-out ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << path << ": the time-out covers the whole request";
  }
  auto refused = fetch("https://localhost:" + std::to_string(test::unusedLoopbackPort()) + "/x", trusting());
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().kind, UpdateErrorKind::Transfer);
}

TEST_F(HttpClientTest, CertificateChecks) {
  server.route("/x", HttpReply{.body = "ok"});
  // Default options lack the test CA, so verification fails during the handshake, before any
  // response head can exist.
  auto untrusted = fetch(server.url("/x"), HttpClientOptions{});
  ASSERT_FALSE(untrusted.result);
  EXPECT_EQ(untrusted.result.error().kind, UpdateErrorKind::Transfer);
  EXPECT_FALSE(untrusted.head);
  auto anyCert = fetch(server.url("/x"), HttpClientOptions{.acceptInvalidCerts = true});
  EXPECT_TRUE(anyCert.result) << anyCert.result.error().message;

  // A server whose certificate names another host (and 127.0.0.1).
  HttpsTestServer other(test::TestCertificates::make("other.test"));
  other.route("/x", HttpReply{.body = "ok"});
  auto byIp = fetch("https://127.0.0.1:" + std::to_string(other.port()) + "/x",
                    HttpClientOptions{.extraCaPem = other.caPem()});
  EXPECT_TRUE(byIp.result) << byIp.result.error().message;
  // The CA is trusted here, which leaves the host name as the reason for the refusal.
  auto wrongName = fetch(other.url("/x"), HttpClientOptions{.extraCaPem = other.caPem()});
  ASSERT_FALSE(wrongName.result);
  auto anyName = fetch(other.url("/x"), HttpClientOptions{.acceptInvalidHostnames = true, .extraCaPem = other.caPem()});
  EXPECT_TRUE(anyName.result) << anyName.result.error().message;
}

TEST_F(HttpClientTest, ProxyOptionAndEnvironment) {
  server.route("/x", HttpReply{.body = "ok"});
  test::HttpTestProxy proxy;
  // An https request passes through an HTTP proxy as a tunnel to host and port, which is the form
  // the proxy records.
  const std::string target = "localhost:" + std::to_string(server.port());

  auto viaOption = fetch(server.url("/x"), HttpClientOptions{.proxy = proxy.url(), .extraCaPem = server.caPem()});
  ASSERT_TRUE(viaOption.result) << viaOption.result.error().message;
  EXPECT_EQ(viaOption.body, "ok");
  EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{target});

  // An unusable proxy is reported when the client is created, before any request is made.
  auto unusable = HttpClient::create(HttpClientOptions{.proxy = "ftp://127.0.0.1:1"});
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().kind, UpdateErrorKind::Transfer);
  EXPECT_FALSE(HttpClient::create(HttpClientOptions{.proxy = "not a url"}));

  // The environment's proxy, unless NO_PROXY lists the host; an explicit
  // proxy ignores NO_PROXY.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
    ::unsetenv(name);
  ::setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
  auto viaEnvironment = fetch(server.url("/x"), trusting());
  ASSERT_TRUE(viaEnvironment.result) << viaEnvironment.result.error().message;
  // The tunnel list grows over the whole test: one from the option, two after HTTPS_PROXY, still
  // two when NO_PROXY applies, three with the explicit proxy, four with ALL_PROXY.
  EXPECT_EQ(proxy.tunnels().size(), 2u);
  ::setenv("NO_PROXY", "example.org,localhost", 1);
  auto bypassed = fetch(server.url("/x"), trusting());
  ASSERT_TRUE(bypassed.result) << bypassed.result.error().message;
  EXPECT_EQ(proxy.tunnels().size(), 2u);
  auto explicitProxy = fetch(server.url("/x"), HttpClientOptions{.proxy = proxy.url(), .extraCaPem = server.caPem()});
  ASSERT_TRUE(explicitProxy.result) << explicitProxy.result.error().message;
  EXPECT_EQ(proxy.tunnels().size(), 3u);
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("NO_PROXY");
  ::setenv("ALL_PROXY", proxy.url().c_str(), 1);
  auto viaAll = fetch(server.url("/x"), trusting());
  ::unsetenv("ALL_PROXY");
  // Checked after ALL_PROXY is unset, so a failure here does not leave the variable set for later
  // tests.
  ASSERT_TRUE(viaAll.result) << viaAll.result.error().message;
  EXPECT_EQ(proxy.tunnels().size(), 4u);
}

// libcurl leaves the upper-case HTTP_PROXY alone; the client honours it for
// http addresses (the proxy answers plain requests 502, so an answer at all
// shows the request went through it), and NO_PROXY still applies.
TEST_F(HttpClientTest, UpperCaseHttpProxyServesHttpAddresses) {
  test::HttpTestProxy proxy;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
    ::unsetenv(name);
  // Nothing listens on this port, so a response can come only from the proxy.
  const std::string nowhere = "http://localhost:" + std::to_string(test::unusedLoopbackPort()) + "/x";
  ::setenv("HTTP_PROXY", proxy.url().c_str(), 1);
  auto viaProxy = fetch(nowhere, {});
  ASSERT_TRUE(viaProxy.result) << viaProxy.result.error().message;
  ASSERT_TRUE(viaProxy.head);
  EXPECT_EQ(viaProxy.head->status, 502);
  ::setenv("NO_PROXY", "example.org, localhost", 1);
  // The entry follows a comma and a space, so the space must not count as part of the host name.
  auto bypassed = fetch(nowhere, {});
  ::unsetenv("NO_PROXY");
  ::unsetenv("HTTP_PROXY");
  EXPECT_FALSE(bypassed.result) << "NO_PROXY lists the host: a direct connection to a closed port";
  // With both variables gone the request fails as well, which confirms that the earlier answer
  // came from the proxy.
  auto direct = fetch(nowhere, {});
  EXPECT_FALSE(direct.result);
}

// From https a redirect to plain http is refused, unless insecure transport is allowed
// (then it is followed, here to a closed port).
TEST_F(HttpClientTest, RedirectFromHttpsToHttpOnlyWhenInsecureTransportIsAllowed) {
  const std::string plain = "http://localhost:" + std::to_string(test::unusedLoopbackPort()) + "/package";
  server.route("/down", HttpReply::redirect(plain));
  auto refused = fetch(server.url("/down"), trusting());
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().kind, UpdateErrorKind::Transfer);
  EXPECT_NE(refused.result.error().message.find("http"), std::string::npos) << refused.result.error().message;
  // The first letter is left out so that both "Connect" and "connect" match.
  EXPECT_EQ(refused.result.error().message.find("onnect"), std::string::npos)
      << "no connection to the http address was tried: " << refused.result.error().message;
  auto options = trusting();
  options.allowInsecureRedirects = true;
  auto followed = fetch(server.url("/down"), options);
  ASSERT_FALSE(followed.result);
  // Here the connection error is the wanted outcome: it shows that the client went on to the http
  // address.
  EXPECT_NE(followed.result.error().message.find("onnect"), std::string::npos) << followed.result.error().message;
}

TEST_F(HttpClientTest, HugeTimeOutsDoNotExpire) {
  server.route("/late", HttpReply{.body = "late", .delay = 200ms});
  // 2^40 ms is about 35 years and no longer fits in 32 bits; the other two overflow 64 bits when
  // converted to nanoseconds. A wrapped value could turn negative or tiny and cut off the reply,
  // which comes after 200 ms.
  for (const auto ms : {std::int64_t{1} << 40, std::int64_t{1} << 62, std::numeric_limits<std::int64_t>::max()}) {
    auto options = trusting();
    options.timeout = std::chrono::milliseconds(ms);
    auto got = fetch(server.url("/late"), options);
    ASSERT_TRUE(got.result) << ms << ": " << got.result.error().message;
    EXPECT_EQ(got.body, "late");
  }
}

// A handler that throws (an allocation that failed) ends the transfer; the
// exception reaches the caller, never libcurl's C frames.
TEST_F(HttpClientTest, AHandlerThatThrowsEndsTheTransfer) {
  server.route("/big", HttpReply{.body = std::string(300'000, 'b'), .pieceSize = 10'000});
  auto client = HttpClient::create(trusting());
  ASSERT_TRUE(client);
  std::size_t pieces = 0;
  EXPECT_THROW((void)client->get(
                   server.url("/big"), {}, [](const HttpResponseHead&) { return true; },
                   [&](std::span<const std::uint8_t>) {
                     // Throws on the second piece, so the transfer is already under way with much
                     // of the 300,000 bytes still to come.
                     if (++pieces == 2) throw std::bad_alloc();
                   }),
               std::bad_alloc);
  // Exactly two shows that the handler was not called again after it threw.
  EXPECT_EQ(pieces, 2u);
}

}  // namespace
}  // namespace plyx::update
