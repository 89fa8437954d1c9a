#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test suite.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install.sh
plyx_install_packages

jobs=$(nproc)
run_ctest() { ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"; }
# Unity builds compile each batch of sources once, instead of their shared
# templates once per file: about a third of the build time on two cores.
# (Day-to-day builds compile files one by one, which keeps their includes honest.)
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)

echo "== page API: npm packages from the lock file"
(cd page-api && npm ci --no-audit --no-fund)
echo "== end-to-end cases: the code editor shown as an app page, from its lock file"
(cd tests/e2e/editor && npm ci --no-audit --no-fund)

echo "== main build: unit, integration, JS and end-to-end tests"
# Benchmarks are run by hand (see bench/), so the test build leaves them out.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYX_BUILD_FUZZ=ON -DPLYX_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${unity[@]}" >/dev/null
cmake --build build/test -j "$jobs"
run_ctest build/test

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLYX_SANITIZE=ON \
  -DPLYX_BUILD_GTK=OFF -DPLYX_BUILD_BENCH=OFF "${unity[@]}" >/dev/null
cmake --build build/asan -j "$jobs" --target plyx_unit_core_tests plyx_unit_app_tests plyx_unit_bridge_tests plyx_unit_update_tests \
  plyx_headless_shell
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan -L unit

echo "== all tests passed"
