#!/usr/bin/env bash
# What the release tool does, by hand until it is there (kept small so it can
# be swapped for it):
#   demo/release.sh bundle  <folder> <executable> <version>
#     lays out an installed bundle: the folder holds the executable (as
#     plyx-desktop) and the marker plyx-bundle.json that names it;
#   demo/release.sh release <folder> <executable> <version> <secret key> <base URL>
#     makes a release in <folder>: a tar.gz of one such bundle folder, its
#     minisign signature, and latest.json naming the package under
#     <base URL>/desktop/packages/. The secret key's password must be empty.
# Nothing it runs prints key material; the tools' own output is dropped.
set -euo pipefail

make_bundle() {  # folder executable version
  rm -rf "$1"
  mkdir -p "$1"
  cp "$2" "$1/plyx-desktop"
  chmod 755 "$1/plyx-desktop"
  printf '{\n  "identifier": "com.plyxapp.desktop",\n  "executable": "plyx-desktop",\n  "version": "%s"\n}\n' "$3" \
    >"$1/plyx-bundle.json"
}

make_release() {  # folder executable version key base-url
  local folder=$1 version=$3 key=$4 base=$5
  local package=plyx-$version-linux-x86_64.tar.gz staging=$1/staging
  rm -rf "$folder"
  make_bundle "$staging/Plyx-$version" "$2" "$version"
  tar -czf "$folder/$package" -C "$staging" "Plyx-$version"
  rm -rf "$staging"
  minisign -S -s "$key" -m "$folder/$package" -x "$folder/$package.minisig" \
    -t "timestamp:$(date +%s)"$'\t'"file:$package" </dev/null >/dev/null 2>&1
  python3 - "$folder" "$package" "$version" "$base" <<'PY'
import base64, datetime, json, os, sys
folder, package, version, base = sys.argv[1:]
with open(os.path.join(folder, package + ".minisig"), "rb") as signature:
    signed = base64.b64encode(signature.read()).decode()
manifest = {
    "version": version,
    "notes": "Plyx %s for the demo.\n\n- A typed page API: commands, events, channels and errors.\n"
             "- Updates the page drives, with their progress.\n- Faster start-up." % version,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": "%s/desktop/packages/%s" % (base.rstrip("/"), package), "signature": signed}},
}
with open(os.path.join(folder, "latest.json"), "w") as out:
    json.dump(manifest, out, indent=2)
PY
}

case "${1:-}" in
  bundle) make_bundle "$2" "$3" "$4" ;;
  release) make_release "$2" "$3" "$4" "$5" "$6" ;;
  *) echo "usage: $0 bundle <folder> <executable> <version> | release <folder> <executable> <version> <key> <base URL>" >&2; exit 2 ;;
esac
