#!/usr/bin/env bash
# Installs the converter for the current user (no administrator rights): the program and its
# launcher into $PREFIX/bin, its resources into $PREFIX/share/quorvanta, the desktop entry with the image types
# it opens, and its icon at the usual sizes in the hicolor theme. PREFIX defaults to ~/.local;
# BUILD_DIR (default build) holds the built program.
#   scripts/install.sh [--uninstall]
# --uninstall removes exactly what an installation into the same PREFIX put there; the user's
# settings, data and caches (XDG folders) stay.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}
build_dir=${BUILD_DIR:-build}
program="$build_dir/app/quorvanta"
icons="$prefix/share/icons/hicolor"
icon_sizes=(16 22 24 32 48 64 128 256 512)

# Refresh the desktop's caches where the tools exist; a missing tool only delays the refresh.
refresh_desktop_caches() {
  if command -v update-desktop-database >/dev/null && [ -d "$prefix/share/applications" ]; then
    update-desktop-database -q "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [ -d "$icons" ]; then
    gtk-update-icon-cache -q -t "$icons" || true
  fi
}

# What an installation made is listed here (the folders it had to create too), so that
# --uninstall removes exactly that and nothing the user or another program put beside it.
manifest="$prefix/share/quorvanta/installed-files"

case "${1:-}" in
  "") ;;
  --uninstall)
    made_folders=()
    if [ -f "$manifest" ]; then
      while IFS= read -r line; do
        case $line in
          "file "*) rm -f -- "${line#file }" ;;
          "folder "*) made_folders+=("${line#folder }") ;;
        esac
      done < "$manifest"
    fi
    # An installation older than the list: its files by their names.
    rm -f "$prefix/bin/quorvanta" "$prefix/bin/quorvanta-main" "$prefix/bin/quorvanta-pdf-page" \
      "$prefix/bin/quorvanta-window-host.so" \
      "$prefix/share/applications/quorvanta.desktop" "$icons/scalable/apps/quorvanta.svg"
    for size in "${icon_sizes[@]}"; do rm -f "$icons/${size}x${size}/apps/quorvanta.png"; done
    rm -rf "$prefix/share/quorvanta"
    refresh_desktop_caches
    # Folders the installation created, deepest first, once nothing but the desktop's caches
    # that it wrote are left in them.
    for ((i = ${#made_folders[@]} - 1; i >= 0; i--)); do
      folder=${made_folders[i]}
      [ -d "$folder" ] || continue
      rm -f "$folder/mimeinfo.cache" "$folder/icon-theme.cache" 2>/dev/null || true
      rmdir "$folder" 2>/dev/null || refresh_desktop_caches
    done
    echo "Removed the installation from $prefix"
    exit 0
    ;;
  *) echo "install.sh: unknown option $1 (scripts/install.sh [--uninstall])" >&2; exit 2 ;;
esac

if [ ! -x "$program" ] || [ ! -x "$build_dir/app/quorvanta-main" ] ||
  [ ! -x "$build_dir/pdf/pages/helper/quorvanta-pdf-page" ] ||
  [ ! -f "$build_dir/app/quorvanta-window-host.so" ]; then
  # The program and its launcher only: the tests and benchmarks are scripts/test.sh's.
  QV_BUILD_DIR="$build_dir" QV_BUILD_TARGETS=quorvanta scripts/build.sh
fi

# A reinstallation keeps the folders the first one created.
installed=()
if [ -f "$manifest" ]; then
  while IFS= read -r line; do
    if [[ $line == "folder "* ]]; then installed+=("$line"); fi
  done < "$manifest"
fi
# Creates each folder with its missing parents, noting the ones that did not exist.
make_folders() {
  local folder parent
  for folder in "$@"; do
    local missing=()
    parent=$folder
    while [ ! -d "$parent" ]; do
      missing=("$parent" "${missing[@]}")
      parent=$(dirname "$parent")
    done
    for parent in "${missing[@]}"; do installed+=("folder $parent"); done
    install -d "$folder"
  done
}
make_folders "$prefix/bin" "$prefix/share/quorvanta" "$prefix/share/applications"
install -m 0755 "$program" "$prefix/bin/quorvanta"
# The program proper, which the launcher above starts when no running copy takes the launch, and
# what it looks for beside itself: the helper it draws PDF pages in and the window host it loads
# for a window.
install -m 0755 "$build_dir/app/quorvanta-main" "$prefix/bin/quorvanta-main"
install -m 0755 "$build_dir/pdf/pages/helper/quorvanta-pdf-page" "$prefix/bin/quorvanta-pdf-page"
install -m 0644 "$build_dir/app/quorvanta-window-host.so" "$prefix/bin/quorvanta-window-host.so"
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

make_folders "$icons/scalable/apps"
install -m 0644 resources/desktop/quorvanta.svg "$icons/scalable/apps/quorvanta.svg"
for size in "${icon_sizes[@]}"; do
  make_folders "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" resources/desktop/quorvanta.svg -o "$icons/${size}x${size}/apps/quorvanta.png"
done

refresh_desktop_caches
{
  for item in "${installed[@]}"; do printf '%s\n' "$item"; done
  printf 'file %s\n' "$prefix/bin/quorvanta" "$prefix/bin/quorvanta-main" \
    "$prefix/bin/quorvanta-pdf-page" "$prefix/bin/quorvanta-window-host.so" "$entry" \
    "$icons/scalable/apps/quorvanta.svg"
  for size in "${icon_sizes[@]}"; do printf 'file %s\n' "$icons/${size}x${size}/apps/quorvanta.png"; done
} > "$manifest"
chmod 0644 "$manifest"
echo "Installed into $prefix (run $prefix/bin/quorvanta)"
