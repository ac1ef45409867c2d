#!/usr/bin/env bash
# Configures and builds into a folder (default: build). Extra arguments go to CMake's configure
# step, e.g. -DQV_SANITIZE=ON; QV_BUILD_TARGETS names targets to build instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QV_BUILD_DIR:-build}
# The compiler cache lives outside the checkout (ccache's own default folder) and names sources
# relative to the checkout, so that clones and worktrees of the project share one cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# QV_BUILD_TARGETS (blank-separated) builds only those targets.
targets=()
for target in ${QV_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
