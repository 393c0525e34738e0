#!/usr/bin/env bash
# Builds and runs the figures of the HTTP commands inside the loopback-only namespace:
#   bench/http/run.sh [BUILD_DIR]   (default /tmp/build-bench-http, a Release build with tests,
#                                    whose PKI, test roots and DNS-over-HTTPS fake it uses)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-bench-http}"
if [[ ! -f "$build/build.ninja" ]]; then
  # Warnings are the debug build's business; GCC 12 reports false ones at -O3.
  cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_WERROR=OFF \
    -DKELO_API_URL="${KELO_API_URL:-http://127.0.0.1:8787}"
fi
cmake --build "$build" --target kelo_bench_http
"$root/scripts/netns-run.sh" -- "$build/bench/http/kelo-bench-http"
