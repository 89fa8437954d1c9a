#!/usr/bin/env bash
# Installs this Plyx bundle for the current user, without administrator
# rights: the bundle folder at ~/.local/opt/Plyx (where its updates replace
# it), a launcher link in ~/.local/bin, the desktop entry and the icons under
# ~/.local/share. Run it from the unpacked bundle:  ./Plyx/install-user.sh
# With --uninstall it removes what it installed (the website data stays).
set -euo pipefail

bundle=$(cd "$(dirname "$0")" && pwd)
id=com.plyxapp.desktop
data=${XDG_DATA_HOME:-$HOME/.local/share}
target=$HOME/.local/opt/Plyx
bin=$HOME/.local/bin

if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$bin/plyx-desktop" "$data/applications/$id.desktop" "$data/metainfo/$id.metainfo.xml"
  rm -f "$data"/icons/hicolor/*/apps/"$id".png "$data/icons/hicolor/scalable/apps/$id.svg"
  rm -rf "$target"
  echo "Plyx removed"
  exit 0
fi

if [ ! -f "$bundle/plyx-bundle.json" ] || [ ! -x "$bundle/plyx-desktop" ]; then
  echo "install-user.sh: run me from an unpacked Plyx bundle (the folder holding plyx-desktop and plyx-bundle.json)" >&2
  exit 1
fi

case $target in
  *[$'\001'-$'\010'$'\013'$'\014'$'\016'-$'\037'$'\177']*)
    echo "install-user.sh: the home folder's path holds a control character; a desktop entry cannot name it" >&2
    exit 1
    ;;
esac
mkdir -p "$HOME/.local/opt" "$bin"
if [ "$bundle" != "$target" ]; then
  staging=$(mktemp -d "$HOME/.local/opt/.Plyx-install-XXXXXX")
  cp -a "$bundle/." "$staging/"
  rm -rf "$target.old"
  if [ -e "$target" ]; then mv "$target" "$target.old"; fi
  mv "$staging" "$target"
  rm -rf "$target.old"
fi
ln -sfn "$target/plyx-desktop" "$bin/plyx-desktop"

# One argument of a desktop entry's Exec key: inside double quotes, with
# " ` $ \ escaped and % doubled, then the value's own escapes on top.
exec_argument() {
  local text=$1 bs='\'
  text=${text//"$bs"/"$bs$bs"}
  text=${text//'"'/"$bs\""}
  text=${text//'`'/"$bs\`"}
  text=${text//'$'/"$bs\$"}
  text=${text//'%'/'%%'}
  text="\"$text\""
  text=${text//"$bs"/"$bs$bs"}
  text=${text//$'\t'/"$bs"t}
  text=${text//$'\n'/"$bs"n}
  printf '%s' "${text//$'\r'/"$bs"r}"
}

# The desktop entry starts the bundle's own executable, wherever PATH leads.
mkdir -p "$data/applications" "$data/metainfo"
exec_line="Exec=$(exec_argument "$target/plyx-desktop")"
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    Exec=*) printf '%s\n' "$exec_line" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$target/share/applications/$id.desktop" >"$data/applications/$id.desktop"
cp "$target/share/metainfo/$id.metainfo.xml" "$data/metainfo/"
for icon in "$target"/share/icons/hicolor/*/apps/"$id".*; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  mkdir -p "$data/icons/hicolor/$size/apps"
  cp "$icon" "$data/icons/hicolor/$size/apps/"
done
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true

echo "Plyx $(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$target/plyx-bundle.json") installed in $target"
case ":$PATH:" in
  *":$bin:"*) ;;
  *) echo "note: $bin is not on your PATH; start Plyx from the applications menu or as $target/plyx-desktop" ;;
esac
