#!/usr/bin/env bash
# Builds and runs the figures of the WebSocket bridge beside a plain WebSocket from the same
# page, headless inside the loopback-only namespace:
#   bench/ws/run.sh [BUILD_DIR] [bench_ws.py options, e.g. --rounds 5]
# BUILD_DIR (default /tmp/build-benchwin) is a Release test build: the host with its test hooks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-/tmp/build-benchwin}"
if [[ ! -f "$build/build.ninja" ]]; then
  # Warnings are the debug build's business; GCC 12 reports false ones at -O3.
  cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_BUILD_TESTS=ON \
    -DKELO_WERROR=OFF -DKELO_API_URL="${KELO_API_URL:-http://127.0.0.1:8787}"
fi
cmake --build "$build" --target kelo-chat
exec /usr/bin/python3 "$root/bench/ws/bench_ws.py" --host "$build/src/lib/kelo-chat" "${@:2}"
