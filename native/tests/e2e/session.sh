#!/usr/bin/env bash
# Inside the namespace and the D-Bus session: a display, a window manager, then the tests.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
host="$1"
suite="${2:-e2e.py}"
# Waits for the display and the window manager grow with the machine's slowness (whole times).
scale="${KELO_TEST_SCALE:-1}"
scale="${scale%.*}"

work="$(mktemp -d /tmp/kelo-e2e.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number from 90 up (clear of the low numbers other programs assume). Xvfb's own lock
# file decides: when the number is taken, that Xvfb exits and the next number is tried, so suites
# started side by side never share a display.
display=""
for candidate in $(seq 90 140); do
  [[ -e "/tmp/.X$candidate-lock" ]] && continue
  # -noreset: the readiness probe below is a client of its own; without it, the server would reset
  # when the probe leaves, and a window manager connecting in that moment would be refused.
  Xvfb ":$candidate" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  # Ours once the lock file names our Xvfb and it answers a client: its socket file appears before
  # it listens, and a client that comes in between is refused.
  ours() {
    [[ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$candidate-lock")" == "$xvfb" &&
      -S "/tmp/.X11-unix/X$candidate" ]] &&
      xprop -display ":$candidate" -root _NET_SUPPORTED >/dev/null 2>&1
  }
  for _ in $(seq $((50 * scale))); do
    ours && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if ours; then
    pids+=("$xvfb")
    display="$candidate"
    break
  fi
  kill "$xvfb" 2>/dev/null || true
done
[[ -n "$display" ]] || { echo "no display could be started" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
# The window manager is up once it has named itself on the root window.
for _ in $(seq $((100 * scale))); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
  sleep 0.05
done

# The web view's data and cache stay in this run's folder.
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KELO_TEST_OPENER_LOG="$work/opened.log" KELO_TEST_MOCK_CAPTURE=1
export KELO_E2E_WORK="$work" KELO_E2E_LOG="$work/host.log"
# The desktop's noise (dconf, ALSA, the accessibility bus this session lacks) stays out of the
# suites' output and the host's log.
# shellcheck source=scripts/lib/quiet-desktop.sh
source "$here/../../../scripts/lib/quiet-desktop.sh"
quiet_desktop
status=0
/usr/bin/python3 "$here/$suite" "$host" || status=$?
if ((status != 0)) && [[ -s "$work/host.log" ]]; then
  echo "--- the last lines the host and WebKitWebDriver printed:" >&2
  tail -n 60 "$work/host.log" >&2
fi
exit "$status"
