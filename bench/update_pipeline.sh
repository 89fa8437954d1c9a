#!/usr/bin/env bash
# The update pipeline against the command-line tools on the same package:
# verification vs `minisign -V`, unpacking vs `tar -xzf`, and the peak
# resident memory of verify + install against the package size.
#   bench/update_pipeline.sh [package MiB, default 200] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-200}
build=${2:-build/bench-update}
# PLYX_BENCH_DRIVER names an already built driver and skips the build.
driver=${PLYX_BENCH_DRIVER:-}
if [ -z "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYX_BUILD_GTK=OFF -DPLYX_BUILD_TESTS=OFF \
    -DPLYX_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target plyx_update_pipeline_bench | grep -E 'error|FAILED' || true
  driver="$build/bench/plyx_update_pipeline_bench"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/plyx-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A bundle of mostly incompressible files, so the package is about size_mib.
make_package() {  # mib output
  local src="$work/src-$1"
  mkdir -p "$src/Plyx.app/Contents/MacOS" "$src/Plyx.app/Contents/Resources"
  for ((i = 0; i < $1; i += 4)); do
    head -c $((4 * 1024 * 1024)) /dev/urandom >"$src/Plyx.app/Contents/Resources/blob$i"
  done
  seq 1 200000 >"$src/Plyx.app/Contents/Resources/text"
  cp "$driver" "$src/Plyx.app/Contents/MacOS/plyx-desktop"
  tar -czf "$2" -C "$src" Plyx.app
  rm -rf "$src"
}

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
base64 -w0 "$work/key.pub" >"$work/pub.b64"
sign() { minisign -S -s "$work/key.sec" -m "$1" -x "$1.minisig" >/dev/null; base64 -w0 "$1.minisig" >"$1.sig.b64"; }

# Best of three runs: CPU seconds (user + system), which a busy shared machine
# disturbs less than wall time; wall time follows in brackets.
seconds() {
  local best="" wall=""
  for _ in 1 2 3; do
    local line
    /usr/bin/time -o "$work/time" -f "%U %S %e" "$@" >/dev/null 2>&1
    line=$(tail -1 "$work/time")
    read -r cpu w < <(echo "$line" | awk '{print $1 + $2, $3}')
    if [ -z "$best" ] || awk "BEGIN {exit !($cpu < $best)}"; then best=$cpu; wall=$w; fi
  done
  echo "$best"
  echo "$wall" >"$work/wall"
}
ratio() { echo "$1 $2" | awk '{printf "%.2f", $1 / $2}'; }
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }

pkg="$work/package.tar.gz"
make_package "$size_mib" "$pkg"
sign "$pkg"
pkg_mib=$(du -m "$pkg" | cut -f1)
echo "package: $pkg_mib MiB"

ours=$(seconds "$driver" verify "$pkg" "$pkg.sig.b64" "$work/pub.b64"); ours_wall=$(cat "$work/wall")
tool=$(seconds minisign -V -q -p "$work/key.pub" -m "$pkg" -x "$pkg.minisig"); tool_wall=$(cat "$work/wall")
echo "verify (read into memory + hash + check): ours ${ours}s cpu (${ours_wall}s wall)  minisign -V ${tool}s cpu (${tool_wall}s wall)  ratio ours/tool $(ratio "$ours" "$tool")"

rm -rf "$work/x1" "$work/x2"; mkdir "$work/x1" "$work/x2"
ours=$(seconds "$driver" extract "$pkg" "$work/x1"); ours_wall=$(cat "$work/wall")
tool=$(seconds tar -xzf "$pkg" -C "$work/x2"); tool_wall=$(cat "$work/wall")
rm -rf "$work/x1" "$work/x2"
echo "extract: ours ${ours}s cpu (${ours_wall}s wall)  tar -xzf ${tool}s cpu (${tool_wall}s wall)  ratio ours/tool $(ratio "$ours" "$tool")"

# Peak memory of the whole pipeline for growing packages.
for mib in $((size_mib / 4)) $((size_mib / 2)) "$size_mib"; do
  p="$work/p$mib.tar.gz"
  if [ "$mib" = "$size_mib" ]; then p="$pkg"; else make_package "$mib" "$p"; sign "$p"; fi
  mkdir -p "$work/apps/Plyx.app" "$work/tmp"
  kib=$(TMPDIR="$work/tmp" peak_kib "$driver" pipeline "$p" "$p.sig.b64" "$work/pub.b64" "$work/apps/Plyx.app")
  p_kib=$(du -k "$p" | cut -f1)
  echo "pipeline peak RSS: package $((p_kib / 1024)) MiB  peak $((kib / 1024)) MiB  peak - package $(((kib - p_kib) / 1024)) MiB  ratio $(ratio "$kib" "$p_kib")"
  [ "$p" = "$pkg" ] || rm -f "$p"
done
