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

# Whether the session bus has (or can start) the accessibility bus that screen readers use.
accessibility_bus() {
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || return 1
  local bus=(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus)
  local names owned
  names="$("${bus[@]}" org.freedesktop.DBus.ListActivatableNames 2>/dev/null || true)"
  owned="$("${bus[@]}" org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null || true)"
  [[ "$names" == *'"org.a11y.Bus"'* || "$owned" == *"boolean true"* ]]
}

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

# The desktop's own noise, not the program's: without a session settings service (a plain X
# session, Xvfb) GSettings warns about dconf on every lookup, so this run keeps its settings in
# memory; without a sound card every audio sink GStreamer tries reports ALSA errors, so ALSA gets
# a null default device; and without an accessibility bus GTK warns that it found none.
export GSETTINGS_BACKEND="${GSETTINGS_BACKEND:-memory}"
if [[ ! -e /dev/snd/controlC0 && -z "${ALSA_CONFIG_PATH:-}" ]]; then
  export ALSA_CONFIG_PATH="$root/scripts/lib/alsa-null.conf"
fi
if [[ "$mode" == "desktop" && -z "${NO_AT_BRIDGE:-}" ]] && ! accessibility_bus; then
  export NO_AT_BRIDGE=1
fi

# Every program started below runs in a process group of its own (job control), so that ending
# the group ends what it started in turn: npm's child, tsx's child, the web view's processes.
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

npm run --silent -w @kelo/devserver start -- --port "$api_port" </dev/null &
devserver=$!
groups+=("$devserver")
# The page's first request goes to the server at once: start it only once the server answers.
for _ in $(seq 150); do
  listening "$api_port" && break
  kill -0 "$devserver" 2>/dev/null || {
    echo "run: the devserver did not start" >&2
    exit 1
  }
  sleep 0.2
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
