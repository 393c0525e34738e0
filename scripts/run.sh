#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: the fake messenger server on
# 127.0.0.1 and the desktop window with the built page. Ctrl-C, a signal or closing the window
# stops everything it started.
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

# shellcheck source=scripts/lib/quiet-desktop.sh
source "$root/scripts/lib/quiet-desktop.sh"

listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A server left on the port (an earlier run's, say) would answer in place of a fresh one.
for port in "$api_port" $([[ "$mode" == "--browser" ]] && echo "$web_port"); do
  if listening "$port"; then
    echo "run: something already listens on 127.0.0.1:$port; stop it or choose another port" \
      "(KELO_DEVSERVER_PORT, KELO_WEB_PORT)" >&2
    exit 1
  fi
done

# Every program started below runs in a process group of its own (job control), so that ending
# the group ends what it started in turn (the web view's processes, Vite's own).
groups=()
stop_started() {
  local group _
  set +m
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for group in "${groups[@]}"; do kill -0 -- "-$group" 2>/dev/null && alive=1; done
    ((alive)) || return 0
    sleep 0.1
  done
  for group in "${groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
}
trap stop_started EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
set -m

# The fake server first: it takes the longest to start, so the build check runs meanwhile. Node
# runs its TypeScript through tsx's loader itself (npm, and tsx's own launcher, would each add a
# start of Node).
(cd devserver && exec node --import tsx src/main.ts --port "$api_port") </dev/null &
devserver=$!
groups+=("$devserver")

# The development run's own build folder (the test command's builds stay untouched), with only
# what the window needs: the host and the page it bundles, pointed at the fake server. CMake
# configures it only when the folder is new or its settings changed; later starts only ask Ninja
# whether anything changed. Build output goes to a log, shown when the build fails.
build="$root/native/build-run"
configure_build() {
  local settings=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_BUILD_TESTS=OFF
    -DKELO_API_URL="http://127.0.0.1:$api_port")
  if command -v ccache >/dev/null; then
    settings+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  local stamp="$build/run-settings.txt"
  if [[ -f "$build/build.ninja" && -f "$stamp" && "$(cat "$stamp")" == "${settings[*]}" ]]; then
    return 0
  fi
  [[ -f "$build/build.ninja" ]] || echo "run: building the program the first time (a few minutes)" >&2
  mkdir -p "$build"
  rm -f "$stamp"
  if ! cmake -S native -B "$build" "${settings[@]}" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    echo "run: configuring $build failed" >&2
    exit 1
  fi
  echo "${settings[*]}" >"$stamp"
}
if [[ "$mode" == "desktop" ]]; then
  configure_build
  if ! cmake --build "$build" --target kelo-chat >"$build/build.log" 2>&1; then
    tail -n 60 "$build/build.log" >&2
    echo "run: the build failed (whole log: $build/build.log)" >&2
    exit 1
  fi
fi

quiet_desktop

# The page's first request goes to the server at once: start it only once the server answers.
for _ in $(seq 600); do
  listening "$api_port" && break
  kill -0 "$devserver" 2>/dev/null || {
    echo "run: the devserver did not start" >&2
    exit 1
  }
  sleep 0.05
done

if [[ "$mode" == "--browser" ]]; then
  VITE_KELO_API_URL="http://127.0.0.1:$api_port" \
    npm run --silent -w @kelo/web dev -- --port "$web_port" </dev/null &
  groups+=($!)
  echo "kelo chat: page at http://127.0.0.1:$web_port/ (server http://127.0.0.1:$api_port)"
else
  "$build/src/lib/kelo-chat" </dev/null &
  groups+=($!)
  echo "kelo chat: window started (server http://127.0.0.1:$api_port)"
fi
# Whichever ends first (the window closed, a server failed) ends the run.
wait -n
