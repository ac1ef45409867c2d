#!/usr/bin/env bash
# Makes the seeds of the fuzz targets (fuzz/corpus/<target>/) from the files the tests build:
# the tests hand what they make (their own fixtures and the files ImageMagick, Python and the
# encoders write for them) to qvtest::SaveFuzzSeed, which keeps them while QV_FUZZ_SEED_DIR is
# set. Seeds are overwritten by name and never deleted, so hand-made ones stay.
#   scripts/make_fuzz_corpus.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" -j "$jobs"
# The folders whose tests build the inputs of the parsers that have fuzz targets.
QV_FUZZ_SEED_DIR="$PWD/fuzz/corpus" ctest --test-dir "$build_dir" -j 4 --output-on-failure \
  -L '^(base|codecs|codecs-builtin|conversion|image|nn|pdf)$' >/dev/null
# Targets whose seeds a generator of their own writes (fuzz/<name>_seeds.py).
for generator in fuzz/*_seeds.py; do
  [ -f "$generator" ] && python3 "$generator"
done
big=$(find fuzz/corpus -type f -size +64k)
[ -z "$big" ] || { echo "seeds over 64 KiB:"; echo "$big"; }
echo "seeds: $(find fuzz/corpus -type f | wc -l) files in $(find fuzz/corpus -mindepth 1 -type d | wc -l) targets"
