#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: the fake messenger server on
# 127.0.0.1 and the page, served for a browser. Ctrl-C stops both.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

api_port="${KELO_DEVSERVER_PORT:-8787}"
web_port="${KELO_WEB_PORT:-5173}"

cmake -S native -B native/build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build native/build

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

npm run --silent -w @kelo/devserver start -- --port "$api_port" &
pids+=($!)
VITE_KELO_API_URL="http://127.0.0.1:$api_port" npm run --silent -w @kelo/web dev -- --port "$web_port" &
pids+=($!)

echo "kelo chat: page at http://127.0.0.1:$web_port/ (server http://127.0.0.1:$api_port)"
wait -n
