#!/usr/bin/env bash
# Builds and runs the figures of the embedded page: bench/assets/run.sh [BUILD_DIR]
# (default /tmp/build-bench, a Release build that bundles the page itself).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-bench}"
if [[ ! -f "$build/build.ninja" ]]; then
  # Warnings are the debug build's business; GCC 12 reports false ones at -O3.
  cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_BUILD_TESTS=OFF \
    -DKELO_WERROR=OFF \
    -DKELO_API_URL="${KELO_API_URL:-http://127.0.0.1:8787}"
fi
cmake --build "$build" --target kelo_bench_assets
"$build/bench/assets/kelo-bench-assets"
