#!/usr/bin/env bash
# Inside the namespace and the D-Bus session: a display, a window manager, then the tests.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
host="$1"
suite="${2:-e2e.py}"

work="$(mktemp -d /tmp/kelo-e2e.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to fd 3, so suites started side by side
# never race for one.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display="$(tr -d '[:space:]' <"$work/display")"
[[ -n "$display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

# The web view's data and cache stay in this run's folder.
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
export KELO_TEST_OPENER_LOG="$work/opened.log" KELO_TEST_MOCK_CAPTURE=1
export KELO_E2E_WORK="$work"
/usr/bin/python3 "$here/$suite" "$host"
