#!/usr/bin/env bash
# Sets up, builds and launches the converter's window; arguments go to the program. Without a
# display the window cannot open: with no arguments it says so and how to run without one; a
# command line ending in -Exit needs none and runs.
# Only the program and its launcher are built (into build/, the folder scripts/test.sh --release
# and scripts/install.sh use too): the tests and benchmarks are scripts/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --build-only
QV_BUILD_DIR=build QV_BUILD_TARGETS=quorvanta scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "$#" -eq 0 ]; then
  cat <<TEXT
The converter is built: $PWD/build/app/quorvanta
No display was found (DISPLAY is not set), and its window needs one. A command line ending in
-Exit needs none, for example:
  build/app/quorvanta -Add photo.jpg -OutputFormat PNG -OutputFolder out -Convert -Exit
scripts/install.sh installs it as ~/.local/bin/quorvanta.
TEXT
  exit 0
fi
exec build/app/quorvanta "$@"
