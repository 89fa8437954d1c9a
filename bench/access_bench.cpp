// The access decision of a granted command, against the floor of one ordered-map
// lookup of the same key measured in the same run. Compare the figures as ratios.
#include <benchmark/benchmark.h>

#include "bridge/access/access_authority.hpp"
#include "bridge/access/local_address.hpp"
#include "bridge/access/resolve_access.hpp"
#include "product/product_shell.hpp"

namespace {

using namespace plyx::bridge;

const std::shared_ptr<AccessAuthority>& authority() {
  static const auto compiled = *AccessAuthority::createCompiled(plyx::productCommandLists());
  return compiled;
}

// Baseline: the bare map lookup every decision starts with.
void BM_MapLookupBaseline(benchmark::State& state) {
  const auto& table = *authority()->table();
  for (auto _ : state) {
    auto found = table.allowed.find(std::string_view("plugin:window|inner_size"));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MapLookupBaseline);

// The lookup under the authority lock, with the entry copies the call carries.
void BM_ResolveAccessGranted(benchmark::State& state) {
  const auto origin = CallOrigin::local();
  for (auto _ : state) {
    auto access = authority()->lock();
    auto entries = access.resolveAccess("plugin:window|inner_size", "main", "main", origin);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ResolveAccessGranted);

// The whole access step of a call: classify the Origin header, resolve, decide.
void BM_ClassifyResolveDecide(benchmark::State& state) {
  const LocalAddressClassifier classifier("https://app.plyx.app/");
  for (auto _ : state) {
    const auto origin = classifier.classify("https://app.plyx.app");
    auto access = authority()->lock();
    const auto entries = access.resolveAccess("plugin:window|inner_size", "main", "main", origin);
    auto decision = decideAccess("plugin:window|inner_size", origin, entries.has_value(), access.checkAppCommands());
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_ClassifyResolveDecide);

void BM_ClassifyOnly(benchmark::State& state) {
  const LocalAddressClassifier classifier("https://app.plyx.app/");
  for (auto _ : state) benchmark::DoNotOptimize(classifier.isLocalAddress("https://app.plyx.app"));
}
BENCHMARK(BM_ClassifyOnly);

}  // namespace

BENCHMARK_MAIN();
