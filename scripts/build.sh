#!/usr/bin/env bash
# Configures and builds into a folder (default: build). Extra arguments go to CMake's configure
# step, e.g. -DQV_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QV_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
