# shellcheck shell=bash
# The desktop's own noise, not the program's, kept out of a run's output (sourced by
# scripts/run.sh and by the window suites' session, native/tests/e2e/session.sh). Without a
# session settings service (a plain X session, Xvfb) GSettings warns about dconf on every lookup,
# so settings stay in memory; without a sound card every audio sink GStreamer tries reports ALSA
# errors, so ALSA gets a null default device; without an accessibility bus GTK warns that it
# found none. A setting the user made stays as it is; the program's own errors still show.

# Whether the session bus has (or can start) the accessibility bus that screen readers use.
accessibility_bus() {
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || return 1
  local bus=(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus)
  local names owned
  names="$("${bus[@]}" org.freedesktop.DBus.ListActivatableNames 2>/dev/null || true)"
  owned="$("${bus[@]}" org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null || true)"
  [[ "$names" == *'"org.a11y.Bus"'* || "$owned" == *"boolean true"* ]]
}

quiet_desktop() {
  export GSETTINGS_BACKEND="${GSETTINGS_BACKEND:-memory}"
  if [[ ! -e /dev/snd/controlC0 && -z "${ALSA_CONFIG_PATH:-}" ]]; then
    ALSA_CONFIG_PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/alsa-null.conf"
    export ALSA_CONFIG_PATH
  fi
  if [[ -z "${NO_AT_BRIDGE:-}" ]] && ! accessibility_bus; then
    export NO_AT_BRIDGE=1
  fi
}
