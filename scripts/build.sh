#!/usr/bin/env bash
# Configures and builds VELK (Release) into build/ (or the folder given as $VELK_BUILD_DIR).
#   scripts/build.sh [TARGET...]    the given targets only; everything (tests and benchmarks too) when none
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
