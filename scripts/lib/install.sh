# Installs the Debian packages the build, the tests and the demo need,
# non-interactively, when any of them is missing.
plyx_packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy libcurl4-openssl-dev libsodium-dev libarchive-dev libpcre2-dev libicu-dev nlohmann-json3-dev zlib1g-dev
  nodejs npm minisign openssl curl tar gzip xvfb xauth x11-utils xdotool openbox nginx imagemagick
  python3 procps strace
)

plyx_install_packages() {
  local missing=()
  for package in "${plyx_packages[@]}"; do
    # A node.js that brings its own npm (another distribution of it) must not get Debian's on top.
    if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if ((${#missing[@]} == 0)); then return 0; fi
  echo "== installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
