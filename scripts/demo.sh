#!/usr/bin/env bash
# Runs the shell on a local demo of a hosted application: installs what is
# missing, builds a demo configuration (a demo CA and a loopback address),
# serves demo/site over HTTPS and opens the shell on it. On a machine without
# a display, run it under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."

port=${PLYX_DEMO_PORT:-47443}
# Stop before installing or building anything when the demo could not run.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "demo.sh: run it in a desktop session, or without one as:  xvfb-run -a scripts/demo.sh" >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "demo.sh: port $port on 127.0.0.1 is already taken; stop what uses it or pick another: PLYX_DEMO_PORT=<port> scripts/demo.sh" >&2
  exit 1
fi
source scripts/lib/install.sh
plyx_install_packages build demo
build=build/demo
pki=$build/pki
mkdir -p "$pki"

# The demo CA, made once; the demo build trusts it besides the system's CAs.
if [ ! -f "$pki/ca.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$pki/ca.key" \
    -out "$pki/ca.pem" -days 3650 -subj "/CN=Plyx demo CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
fi
# A server certificate for the loopback address, issued by it.
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
  >"$pki/server.ext"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$pki/server.key" \
  -out "$pki/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
  -out "$pki/server.pem" -days 30 -extfile "$pki/server.ext" 2>/dev/null

echo "== building the demo configuration in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLYX_APP_URL="https://127.0.0.1:$port/" \
  -DPLYX_UPDATE_ENDPOINT="https://127.0.0.1:$port/desktop/latest.json" \
  -DPLYX_EXTRA_CA="$PWD/$pki/ca.pem" -DPLYX_BUILD_TESTS=OFF -DPLYX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target plyx-desktop

echo "== serving demo/site on https://127.0.0.1:$port/"
python3 demo/serve.py --port "$port" --cert "$pki/server.pem" --key "$pki/server.key" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  if curl -s --cacert "$pki/ca.pem" -o /dev/null "https://127.0.0.1:$port/"; then break; fi
  sleep 0.1
done

echo "== running the shell (Ctrl+Q quits)"
status=0
"$build/plyx-desktop" || status=$?
exit "$status"
