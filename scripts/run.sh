#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: the fake messenger server on
# 127.0.0.1 and the desktop window with the built page. Ctrl-C (or closing the window) stops both.
#   scripts/run.sh             the desktop window (needs a display: DISPLAY or WAYLAND_DISPLAY)
#   scripts/run.sh --browser   the page served for a browser instead, from Vite's dev server
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

api_port="${KELO_DEVSERVER_PORT:-8787}"
web_port="${KELO_WEB_PORT:-5173}"
mode="${1:-desktop}"

if [[ "$mode" == "desktop" && -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display (DISPLAY or WAYLAND_DISPLAY) for the window;" \
    "use 'xvfb-run -a scripts/with-keyring.sh -- bash scripts/run.sh'" \
    "or 'bash scripts/run.sh --browser'" >&2
  exit 1
fi

# The native build bundles the page itself, pointed at the fake server.
cmake -S native -B native/build -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKELO_API_URL="http://127.0.0.1:$api_port" >/dev/null
cmake --build native/build

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

npm run --silent -w @kelo/devserver start -- --port "$api_port" &
devserver=$!
pids+=("$devserver")
# The page's first request goes to the server at once: start it only once the server answers.
for _ in $(seq 150); do
  (exec 3<>"/dev/tcp/127.0.0.1/$api_port") 2>/dev/null && break
  kill -0 "$devserver" 2>/dev/null || {
    echo "run: the devserver did not start" >&2
    exit 1
  }
  sleep 0.2
done

if [[ "$mode" == "--browser" ]]; then
  VITE_KELO_API_URL="http://127.0.0.1:$api_port" npm run --silent -w @kelo/web dev -- --port "$web_port" &
  pids+=($!)
  echo "kelo chat: page at http://127.0.0.1:$web_port/ (server http://127.0.0.1:$api_port)"
else
  native/build/src/lib/kelo-chat &
  pids+=($!)
  echo "kelo chat: window started (server http://127.0.0.1:$api_port)"
fi
wait -n
