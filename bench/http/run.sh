#!/usr/bin/env bash
# Builds and runs the figures of the HTTP commands inside the loopback-only namespace:
#   bench/http/run.sh [BUILD_DIR]   (default /tmp/build-bench-http, a Release build with tests,
#                                    whose PKI, test roots and DNS-over-HTTPS fake it uses)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-bench-http}"
"$root/bench/configure-release.sh" "$build"
cmake --build "$build" --target kelo_bench_http
"$root/scripts/netns-run.sh" -- "$build/bench/http/kelo-bench-http"
