#!/usr/bin/env bash
# Sets up, builds and launches the converter (under Xvfb when there is no display).
# Only the program and its launcher are built (into build/, the folder scripts/test.sh --release
# and scripts/install.sh use too): the tests and benchmarks are scripts/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --build-only
QV_BUILD_DIR=build QV_BUILD_TARGETS=quorvanta scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a build/app/quorvanta "$@"
fi
exec build/app/quorvanta "$@"
