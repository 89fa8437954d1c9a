#!/usr/bin/env bash
# Runs the shell on a local demo of a hosted application: installs what is
# missing, builds a demo configuration (a demo CA, a demo release key and a
# loopback address), lays the shell out as an installed bundle, makes a newer
# signed release of it, serves demo/site (built on the page API) and the
# release over HTTPS, and opens the shell on it. When the page installed the
# update, the shell is started again from the same bundle: the new version.
# On a machine without a display it runs itself under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."

port=${PLYX_DEMO_PORT:-47443}
source scripts/lib/install.sh
plyx_install_packages build demo
# Without a display the demo runs on a virtual one; its window is not seen
# there, and Ctrl+C ends it.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running on a virtual X display (xvfb-run)" >&2
  exec xvfb-run -a "$PWD/scripts/demo.sh" "$@"
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "demo.sh: port $port on 127.0.0.1 is already taken; stop what uses it or pick another: PLYX_DEMO_PORT=<port> scripts/demo.sh" >&2
  exit 1
fi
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

# The demo's release signing key, made once without a password. The secret
# key stays in this folder; only the public key goes into the build.
keys=$build/keys
if [ ! -f "$keys/release.pub" ]; then
  mkdir -p "$keys"
  minisign -G -f -W -p "$keys/release.pub" -s "$keys/release.key" >/dev/null 2>&1
fi
pubkey=$(base64 -w0 "$keys/release.pub")
current=0.1.0
next=0.2.0

echo "== building the demo configuration in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPLYX_APP_URL="https://127.0.0.1:$port/" \
  -DPLYX_UPDATE_ENDPOINT="https://127.0.0.1:$port/desktop/latest.json" \
  -DPLYX_UPDATE_PUBKEY="$pubkey" -DPLYX_DEMO_NEXT_VERSION="$next" \
  -DPLYX_EXTRA_CA="$PWD/$pki/ca.pem" -DPLYX_BUILD_TESTS=OFF -DPLYX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target plyx-desktop plyx-desktop-next plyx-release

# The installed copy the demo runs (and updates), fresh at every start of the
# demo, and the newer release the demo server offers.
bundle=$build/installed/Plyx
demo/release.sh bundle "$build/plyx-release" "$bundle" "$build/plyx-desktop"
demo/release.sh release "$build/plyx-release" "$build/release" "$build/plyx-desktop-next" "$keys/release.key" "https://127.0.0.1:$port"
# The installation's temporary folders, on the bundle's own file system.
mkdir -p "$build/tmp"

echo "== serving demo/site and release $next on https://127.0.0.1:$port/"
python3 demo/serve.py --port "$port" --cert "$pki/server.pem" --key "$pki/server.key" --release "$build/release" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  if curl -s --cacert "$pki/ca.pem" -o /dev/null "https://127.0.0.1:$port/"; then break; fi
  sleep 0.1
done

bundle_version() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$bundle/plyx-bundle.json"; }
echo "== running Plyx $current from $bundle (Ctrl+Q quits)"
status=0
TMPDIR=$PWD/$build/tmp "$bundle/plyx-desktop" || status=$?
installed=$(bundle_version)
if [ "$status" -eq 0 ] && [ "$installed" != "$current" ]; then
  echo "== the page installed Plyx $installed: running it from the same folder"
  TMPDIR=$PWD/$build/tmp "$bundle/plyx-desktop" || status=$?
fi
exit "$status"
