#!/usr/bin/env bash
# The update pipeline against the command-line tools on the same package:
# verification vs `minisign -V`, unpacking vs `tar -xzf`, the whole road over
# loopback HTTPS (nginx) vs `curl -o` + `minisign -Vm` + `tar -xzf` in
# sequence, the download stage vs `curl -o` alone, and the peak resident
# memory of the whole road against the process at rest.
#   bench/update_pipeline.sh [package MiB, default 200] [build folder] [RSS package MiB, default 1024]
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

marker='{"identifier": "com.plyxapp.desktop", "executable": "plyx-desktop", "version": "0.2.0"}'
# A marked bundle of mostly incompressible files, so the package is about size_mib.
make_package() {  # mib output
  local src="$work/src-$1"
  mkdir -p "$src/Plyx/resources"
  for ((i = 0; i < $1; i += 4)); do
    head -c $((4 * 1024 * 1024)) /dev/urandom >"$src/Plyx/resources/blob$i"
  done
  seq 1 200000 >"$src/Plyx/resources/text"
  cp "$driver" "$src/Plyx/plyx-desktop"
  echo "$marker" >"$src/Plyx/plyx-bundle.json"
  tar -czf "$2" -C "$src" Plyx
  rm -rf "$src"
}
# An installed bundle to be replaced: `fresh_bundle FOLDER`.
fresh_bundle() {
  rm -rf "$1"; mkdir -p "$1"
  cp "$driver" "$1/plyx-desktop"; echo "$marker" >"$1/plyx-bundle.json"
}

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
base64 -w0 "$work/key.pub" >"$work/pub.b64"
sign() { minisign -S -s "$work/key.sec" -m "$1" -x "$1.minisig" >/dev/null; base64 -w0 "$1.minisig" >"$1.sig.b64"; }

# nginx serving $work over HTTPS on a loopback port, with a CA of its own.
start_server() {
  local w="$work/nginx"
  mkdir -p "$w/temp" "$work/www"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=plyx-bench-ca" -keyout "$w/ca.key" -out "$w/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$w/server.key" -out "$w/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\n' >"$w/ext"
  openssl x509 -req -in "$w/server.csr" -CA "$w/ca.pem" -CAkey "$w/ca.key" -CAcreateserial -days 2 \
    -extfile "$w/ext" -out "$w/server.pem" 2>/dev/null
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  { [ "$(id -u)" = 0 ] && echo "user root;"
    echo "daemon off; worker_processes 1; pid $w/nginx.pid; error_log $w/error.log warn;"
    echo "events { worker_connections 64; } http { default_type application/octet-stream; access_log off;"
    for k in client_body proxy fastcgi uwsgi scgi; do echo "${k}_temp_path $w/temp/$k;"; done
    echo "server { listen 127.0.0.1:$port ssl; server_name localhost; ssl_certificate $w/server.pem;"
    echo "ssl_certificate_key $w/server.key; root $work/www; } }"; } >"$w/nginx.conf"
  nginx -p "$w/" -c "$w/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null --cacert "$w/ca.pem" "https://localhost:$port/" && break; sleep 0.1; done
}
stop_server() { [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null; wait "${nginx_pid:-}" 2>/dev/null || true; }
trap 'stop_server; rm -rf "$work"' EXIT

# Best of PLYX_BENCH_RUNS (default three) runs: CPU seconds (user + system),
# which a busy shared machine disturbs less than wall time; wall time follows
# in brackets.
seconds() {
  local best="" wall=""
  for _ in $(seq "${PLYX_BENCH_RUNS:-3}"); do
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

# The whole road over loopback HTTPS: ours against the three tools in sequence.
start_server
cp "$pkg" "$work/www/package.tar.gz"
url="https://localhost:$port/package.tar.gz"
ca="$work/nginx/ca.pem"
tools() {  # curl, minisign, tar, then the new bundle renamed into place
  rm -rf "$work/t" && mkdir -p "$work/t/x"
  curl -s --cacert "$ca" -o "$work/t/p.tar.gz" "$url" &&
    minisign -Vm "$work/t/p.tar.gz" -x "$pkg.minisig" -p "$work/key.pub" -q &&
    tar -xzf "$work/t/p.tar.gz" -C "$work/t/x" && mv "$work/t/x/Plyx" "$work/t/Plyx"
}
export -f tools; export work ca url pkg
ours_update() { fresh_bundle "$work/apps/Plyx"; "$driver" update "$url" "$pkg.sig.b64" "$work/pub.b64" "$ca" "$work/apps/Plyx"; }
export -f ours_update fresh_bundle; export driver marker
# Once untimed, to see that the road really ends in the new bundle.
ours_update || { echo "the update driver failed" >&2; exit 1; }
[ -f "$work/apps/Plyx/resources/text" ] || { echo "the new bundle is not in place" >&2; exit 1; }
ours=$(seconds bash -c ours_update); ours_wall=$(cat "$work/wall")
tool=$(seconds bash -c tools); tool_wall=$(cat "$work/wall")
echo "whole road (download + verify + unpack + swap): ours ${ours}s cpu (${ours_wall}s wall)  curl + minisign + tar ${tool}s cpu (${tool_wall}s wall)  ratio ours/tools cpu $(ratio "$ours" "$tool") wall $(ratio "$ours_wall" "$tool_wall")"
ours=$(seconds "$driver" download "$url" "$pkg.sig.b64" "$work/pub.b64" "$ca" "$work/apps/Plyx"); ours_wall=$(cat "$work/wall")
tool=$(seconds curl -s --cacert "$ca" -o "$work/curl.out" "$url"); tool_wall=$(cat "$work/wall")
echo "download stage (into a file, hashed, verified): ours ${ours}s cpu (${ours_wall}s wall)  curl -o ${tool}s cpu (${tool_wall}s wall)  ratio ours/curl cpu $(ratio "$ours" "$tool") wall $(ratio "$ours_wall" "$tool_wall")"
rm -f "$work/curl.out" "$work/www/package.tar.gz"

# PLYX_BENCH_QUICK=1 stops here (the time ratios only).
if [ -n "${PLYX_BENCH_QUICK:-}" ]; then exit 0; fi

# Peak memory of the whole road for a large package, against the process at rest.
rss_mib=${3:-1024}
big="$work/www/big.tar.gz"
make_package "$rss_mib" "$big"; sign "$big"
idle=$(peak_kib "$driver" idle "$ca")
fresh_bundle "$work/apps/Plyx"
peak=$(peak_kib "$driver" update "https://localhost:$port/big.tar.gz" "$big.sig.b64" "$work/pub.b64" "$ca" "$work/apps/Plyx")
[ -f "$work/apps/Plyx/resources/text" ] || { echo "the large update did not install" >&2; exit 1; }
echo "whole road peak RSS: package $(($(du -k "$big" | cut -f1) / 1024)) MiB  idle $((idle / 1024)) MiB  peak $((peak / 1024)) MiB  above idle $(((peak - idle) / 1024)) MiB"
rm -f "$big" "$big".*

# Peak memory of the in-memory pipeline (verify + install from bytes) for growing packages.
for mib in $((size_mib / 4)) $((size_mib / 2)) "$size_mib"; do
  p="$work/p$mib.tar.gz"
  if [ "$mib" = "$size_mib" ]; then p="$pkg"; else make_package "$mib" "$p"; sign "$p"; fi
  mkdir -p "$work/tmp"; fresh_bundle "$work/apps/Plyx"
  kib=$(TMPDIR="$work/tmp" peak_kib "$driver" pipeline "$p" "$p.sig.b64" "$work/pub.b64" "$work/apps/Plyx")
  p_kib=$(du -k "$p" | cut -f1)
  echo "pipeline peak RSS: package $((p_kib / 1024)) MiB  peak $((kib / 1024)) MiB  peak - package $(((kib - p_kib) / 1024)) MiB  ratio $(ratio "$kib" "$p_kib")"
  [ "$p" = "$pkg" ] || rm -f "$p"
done
