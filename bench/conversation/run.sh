#!/usr/bin/env bash
# The conversation's list beside plain DOM rows, in Chromium and in the bare WebKitGTK window,
# headless inside the loopback-only namespace:
#   bench/conversation/run.sh [BUILD_DIR] [run.ts options: --rounds 2 --limit 90 --only chromium]
# BUILD_DIR (default /tmp/build-benchwin) is a Release build folder of the native project; only
# the bare window (bench/host) is built in it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-benchwin}"
"$root/bench/configure-release.sh" "$build" -DKELO_BUILD_TESTS=ON -DKELO_TEST_HOOKS=ON
cmake --build "$build" --parallel 4 --target kelo_bench_bare_window
cd "$root"
exec scripts/netns-run.sh -- npx tsx bench/conversation/run.ts \
  --bare "$build/bench/host/kelo-bench-bare-window" "${@:2}"
