#!/usr/bin/env bash
# Builds and runs the time of a cached net_resolve inside the loopback-only namespace:
#   bench/resolve/run.sh [BUILD_DIR]   (default /tmp/build-bench-http, a Release build with tests)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-bench-http}"
if [[ ! -f "$build/build.ninja" ]]; then
  # Warnings are the debug build's business; GCC 12 reports false ones at -O3.
  cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_WERROR=OFF \
    -DKELO_API_URL="${KELO_API_URL:-http://127.0.0.1:8787}"
fi
cmake --build "$build" --target kelo_bench_resolve
"$root/scripts/netns-run.sh" -- "$build/bench/resolve/kelo-bench-resolve"
