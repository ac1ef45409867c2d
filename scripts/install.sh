#!/usr/bin/env bash
# Installs the converter for the current user (no administrator rights): the program and its
# launcher into $PREFIX/bin, its resources into $PREFIX/share/quorvanta, the desktop entry with the image types
# it opens, and its icon at the usual sizes in the hicolor theme. PREFIX defaults to ~/.local;
# BUILD_DIR (default build) holds the built program.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}
build_dir=${BUILD_DIR:-build}
program="$build_dir/app/quorvanta"
if [ ! -x "$program" ] || [ ! -x "$build_dir/app/quorvanta-main" ]; then
  QV_BUILD_DIR="$build_dir" scripts/build.sh
fi

install -d "$prefix/bin" "$prefix/share/quorvanta" "$prefix/share/applications"
install -m 0755 "$program" "$prefix/bin/quorvanta"
# The program proper, which the launcher above starts when no running copy takes the launch.
install -m 0755 "$build_dir/app/quorvanta-main" "$prefix/bin/quorvanta-main"
rm -rf "$prefix/share/quorvanta/resources"
cp -R resources "$prefix/share/quorvanta/resources"
chmod -R u+rwX,go+rX,go-w "$prefix/share/quorvanta"

# The program's path as one argument of a desktop entry's Exec key: quoted when it holds a
# reserved character (with \ " ` $ escaped inside the quotes), % doubled, and every backslash
# doubled once more for the key file's own string escapes.
exec_argument() {
  local arg=$1
  if [[ $arg =~ [\ \"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`] ]]; then
    arg=${arg//\\/\\\\}
    arg=${arg//\"/\\\"}
    arg=${arg//\`/\\\`}
    arg=${arg//\$/\\\$}
    arg="\"$arg\""
  fi
  arg=${arg//%/%%}
  printf '%s' "${arg//\\/\\\\}"
}
if [[ $prefix =~ [[:cntrl:]] ]]; then
  echo "install.sh: the prefix holds a control character, which a desktop entry cannot carry" >&2
  exit 1
fi
entry="$prefix/share/applications/quorvanta.desktop"
exec_line="Exec=$(exec_argument "$prefix/bin/quorvanta") %F"
# GLib looks for the program named first before it undoes the %%, so it would refuse a path
# holding %: env is named first instead and gets the path as its argument.
if [[ $prefix == *%* ]]; then exec_line="Exec=env ${exec_line#Exec=}"; fi
while IFS= read -r line; do
  if [[ $line == "Exec=quorvanta %F" ]]; then line=$exec_line; fi
  printf '%s\n' "$line"
done < resources/desktop/quorvanta.desktop > "$entry"
chmod 0644 "$entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry"
fi

icons="$prefix/share/icons/hicolor"
install -d "$icons/scalable/apps"
install -m 0644 resources/desktop/quorvanta.svg "$icons/scalable/apps/quorvanta.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  install -d "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" resources/desktop/quorvanta.svg -o "$icons/${size}x${size}/apps/quorvanta.png"
done

# Refresh the desktop's caches where the tools exist; a missing tool only delays the refresh.
command -v update-desktop-database >/dev/null && update-desktop-database -q "$prefix/share/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$icons" || true
echo "Installed into $prefix (run $prefix/bin/quorvanta)"
