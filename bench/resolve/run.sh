#!/usr/bin/env bash
# Builds and runs the time of a cached net_resolve inside the loopback-only namespace:
#   bench/resolve/run.sh [BUILD_DIR]   (default /tmp/build-bench-http, a Release build with tests)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-bench-http}"
"$root/bench/configure-release.sh" "$build"
cmake --build "$build" --target kelo_bench_resolve
"$root/scripts/netns-run.sh" -- "$build/bench/resolve/kelo-bench-resolve"
