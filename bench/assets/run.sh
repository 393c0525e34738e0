#!/usr/bin/env bash
# Builds and runs the figures of the embedded page: bench/assets/run.sh [BUILD_DIR]
# (default /tmp/build-bench, a Release build that bundles the page itself).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-bench}"
"$root/bench/configure-release.sh" "$build" -DKELO_BUILD_TESTS=OFF
cmake --build "$build" --target kelo_bench_assets
"$build/bench/assets/kelo-bench-assets"
