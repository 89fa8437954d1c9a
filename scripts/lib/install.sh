# Installs the Debian packages a command needs, non-interactively, when any of
# them is missing. Each command names the sets it needs:
#   build  the compilers and libraries of the shell and the release tool
#   test   the test suites' tools (test.sh)
#   demo   the local demo's server side, and a virtual display for machines without one (demo.sh)
plyx_packages_build=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libsodium-dev libarchive-dev libpcre2-dev libicu-dev nlohmann-json3-dev zlib1g-dev libcli11-dev
)
plyx_packages_test=(
  weston at-spi2-core python3-pyatspi dbus-daemon dbus-bin
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  nodejs minisign openssl curl tar gzip xvfb xauth x11-utils xdotool openbox nginx imagemagick
  python3 procps dpkg desktop-file-utils appstream strace npm bubblewrap xdg-dbus-proxy lintian
  dbus-daemon xdg-desktop-portal xdg-desktop-portal-gtk dconf-gsettings-backend dconf-service gsettings-desktop-schemas
  libglib2.0-bin python3-gi gir1.2-glib-2.0 hunspell-en-us
)
plyx_packages_demo=(openssl curl python3 minisign tar gzip bubblewrap xdg-dbus-proxy xvfb xauth)

# plyx_install_packages [set ...]   (no set: build and test)
plyx_install_packages() {
  local sets=("$@")
  if ((${#sets[@]} == 0)); then sets=(build test); fi
  local wanted=() set
  for set in "${sets[@]}"; do
    local -n list="plyx_packages_$set"
    wanted+=("${list[@]}")
  done
  local missing=() package
  for package in "${wanted[@]}"; do
    # A node.js that brings its own npm (another distribution of it) must not get Debian's on top.
    if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if ((${#missing[@]} == 0)); then return 0; fi

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "== missing Debian packages: ${missing[*]}" >&2
      echo "== this is not root and there is no sudo: install them as root, then run this again" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "== installing: ${missing[*]}"
  if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
     ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    echo "== could not install: ${missing[*]} (run as root, or as a user sudo allows to run apt-get)" >&2
    return 1
  fi
}
