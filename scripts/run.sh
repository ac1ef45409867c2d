#!/usr/bin/env bash
# Sets up, builds and launches the converter (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --build-only
QV_BUILD_DIR=build scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a build/app/quorvanta "$@"
fi
exec build/app/quorvanta "$@"
