// The native cost of one page call over the scheme carrier: parse the request,
// check the key, classify the origin, decide access and route to the family,
// which answers at once. The baseline, in the same run, is a handler that only
// copies the request and answers the same bytes.
#include <benchmark/benchmark.h>

#include "app/shell_handle.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/carriers/ipc_scheme_request.hpp"
#include "product/product_shell.hpp"

namespace {

using namespace plyx;

// Answers inside handle itself, so a dispatched call is complete when the handler returns and no
// queue or thread hop enters the timing. Returning false for another command leaves the resolver
// untouched.
class NoopFamily final : public bridge::Family {
 public:
  std::string name() const override { return "bench"; }
  bool handle(const bridge::CommandCall& call) override {
    if (call.command != "noop") return false;
    call.resolver.respond(bridge::BridgeResponse::ok("{}"));
    return true;
  }
};

// Discards each response but adds up its body size, which lets a benchmark prove after its loop
// that answers really arrived.
struct DropReply final : platform::SchemeReply {
  std::size_t bytes = 0;
  void send(platform::SchemeResponse response) override { bytes += response.body.size(); }
};

const std::array<std::uint8_t, 16> keyBytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// Builds one call that passes the whole path. The view's labels, the access entry's window, the
// command key and the request's URI and headers have to agree, or the call ends in a refusal
// instead of reaching the family.
struct Setup {
  std::optional<ShellHandle> shell;
  std::shared_ptr<bridge::BridgeCore> core;
  platform::SchemeRequest request;

  Setup() {
    auto settings = buildAppSettings(SettingsConstants{"https://app.test/", "https://u.test/desktop/latest.json", "k"});
    shell.emplace(ShellHandle::create(std::move(*settings), nullptr));
    auto view = std::make_shared<ShellWebView>();
    view->label = view->windowLabel = "main";
    shell->addWebView(view);

    auto compiled = bridge::AccessAuthority::createCompiled(productCommandLists());
    // A copy, because the bench command has to be added before the table is handed to the new
    // authority.
    auto table = std::make_shared<bridge::CommandAccessTable>(*(*compiled)->table());
    bridge::AccessEntry entry;
    entry.windows.emplace_back("main");
    // The key is the percent-decoded path of the request URI below: %3A is the colon and %7C the
    // bar.
    table->allowed["plugin:bench|noop"].push_back(entry);
    auto authority = bridge::AccessAuthority::create(
        std::make_shared<const bridge::ManifestList>((*compiled)->manifests()), std::move(table));
    auto registry = std::make_shared<bridge::FamilyRegistry>();
    registry->add(std::make_shared<NoopFamily>());
    core = std::make_shared<bridge::BridgeCore>(bridge::BridgeCore{bridge::InvokeKey::fromBytes(keyBytes), authority,
                                                                   bridge::LocalAddressClassifier("https://app.test/"),
                                                                   registry, "", ""});
    request.method = "POST";
    request.uri = "ipc://localhost/plugin%3Abench%7Cnoop";
    // The invoke key's text is read from the core, so the core must be built before the headers.
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", "https://app.test"},
                       {"Shell-Callback", "3735928559"},
                       {"Shell-Error", "123456789"},
                       {"Shell-Invoke-Key", core->key.text()},
                       {"Accept", "*/*"},
                       {"User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15"}};
    const std::string body = R"({"paths":["a","b"],"options":{"x":1}})";
    request.body.assign(body.begin(), body.end());
  }
};

void BM_BaselineAnswerSameBytes(benchmark::State& run) {
  Setup setup;
  auto reply = std::make_shared<DropReply>();
  for (auto _ : run) {
    auto request = setup.request;  // the carrier hands the handler its own copy
    platform::SchemeResponse response;
    response.headers = {{"Content-Type", "application/json"},
                        {"Shell-Response", "ok"},
                        {"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Expose-Headers", "Shell-Response"}};
    // The same two bytes NoopFamily answers, so both benchmarks send equal bodies.
    response.body = {'{', '}'};
    reply->send(std::move(response));
    benchmark::DoNotOptimize(request);
  }
  benchmark::DoNotOptimize(reply->bytes);
}
BENCHMARK(BM_BaselineAnswerSameBytes);

void BM_ParseAccessDispatch(benchmark::State& run) {
  Setup setup;
  const ShellHandle& shell = *setup.shell;
  auto reply = std::make_shared<DropReply>();
  // Looked up once before the loop, which keeps the lookup out of the measured time.
  const auto webview = shell.webview("main");
  for (auto _ : run) bridge::handleIpcSchemeRequest(*setup.core, shell, webview, setup.request, reply);
  // Each answer is the two bytes of "{}", so 1000 iterations must leave 2000 in the sum. A missing
  // answer, or an error body of another length, changes the total and marks the run as failed
  // rather than reporting a misleadingly fast time.
  if (reply->bytes != 2 * static_cast<std::size_t>(run.iterations())) run.SkipWithError("the call was not answered");
}
BENCHMARK(BM_ParseAccessDispatch);

// Parses the same request without dispatching it, so its time can be set against
// BM_ParseAccessDispatch to see the share that parsing takes.
void BM_ParseOnly(benchmark::State& run) {
  Setup setup;
  for (auto _ : run) benchmark::DoNotOptimize(bridge::parseIpcSchemeRequest(setup.request));
}
BENCHMARK(BM_ParseOnly);

}  // namespace

BENCHMARK_MAIN();
