#!/usr/bin/env bash
# The demo's installed bundle and its newer release, made with the project's
# release tool as a maker makes them (the demo builds trust a demo CA, which
# the tool refuses for real releases, hence --allow-extra-ca):
#   demo/release.sh bundle  <tool> <folder> <executable>
#     installs the tool's bundle of <executable> as <folder> (a bundle folder
#     with the executable and its plyx-bundle.json marker);
#   demo/release.sh release <tool> <folder> <executable> <secret key> <base URL>
#     makes a release in <folder>: the tool's tar.gz of <executable>, its
#     signature and latest.json naming the package under <base URL>/desktop/packages/,
#     and, where npm is installed, the page API's tarball an app builds with
#     (npm pack of page-api/). The secret key has no password.
# Nothing it runs prints key material; the tool's own output is dropped.
set -euo pipefail

make_bundle() {  # tool folder executable
  local tool=$1 folder=$2 staging=$2.staging
  rm -rf "$folder" "$staging"
  "$tool" bundle --executable "$3" --out "$staging" --allow-extra-ca >/dev/null
  mkdir -p "$(dirname "$folder")"
  mv "$staging/Plyx" "$folder"
  rm -rf "$staging"
}

make_release() {  # tool folder executable key base-url
  local tool=$1 folder=$2 key=$4 base=${5%/}
  rm -rf "$folder"
  "$tool" bundle --executable "$3" --out "$folder" --allow-extra-ca >/dev/null
  rm -rf "$folder/Plyx"
  local package version
  package=$(cd "$folder" && ls plyx-desktop_*_linux-x86_64.tar.gz)
  version=${package#plyx-desktop_}
  version=${version%_linux-x86_64.tar.gz}
  "$tool" sign -s "$key" "$folder/$package" </dev/null >/dev/null 2>&1
  "$tool" manifest --dir "$folder" --base-url "$base/desktop/packages/" --version "$version" \
    --package "app=$package" --notes "Plyx $version for the demo.

- A typed page API: commands, events, channels and errors.
- Updates the page drives, with their progress.
- Faster start-up." >/dev/null
  if command -v npm >/dev/null; then
    npm pack --silent --offline --pack-destination "$folder" "$(dirname "$0")/../page-api" >/dev/null
  fi
}

case "${1:-}" in
  bundle) make_bundle "$2" "$3" "$4" ;;
  release) make_release "$2" "$3" "$4" "$5" "$6" ;;
  *) echo "usage: $0 bundle <tool> <folder> <executable> | release <tool> <folder> <executable> <key> <base URL>" >&2; exit 2 ;;
esac
