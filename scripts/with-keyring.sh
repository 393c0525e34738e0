#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus of its own, by default with a GNOME Keyring
# Secret Service on it, headless. Nothing of the user's own session or keyrings is touched: the
# bus has no activatable services, and the keyring keeps its files in a temporary folder that is
# removed afterwards.
#
#   scripts/with-keyring.sh [--bare] [--] COMMAND [ARG]...
#
#   (default)  gnome-keyring-daemon with only its secrets component. Two collections exist: the
#              in-memory "session" collection and a "login" collection, created and unlocked with
#              a throwaway password, to which the alias "default" points.
#   --bare     the bus alone: nobody owns org.freedesktop.secrets and nothing can be activated.
#
# Run it inside scripts/netns-run.sh for tests: the bus and the daemon start inside that
# namespace too. Exit status: the command's own; 2 for a usage error; 125 when the bus or the
# keyring cannot be set up.
set -euo pipefail

me="with-keyring.sh"
usage() {
  echo "usage: $me [--bare] [--] COMMAND [ARG]..." >&2
  exit 2
}

mode=keyring
while (($#)); do
  case "$1" in
    --bare)
      mode=bare
      shift
      ;;
    -h | --help) usage ;;
    --)
      shift
      break
      ;;
    -*)
      echo "$me: unknown option '$1'" >&2
      usage
      ;;
    *) break ;;
  esac
done
(($#)) || usage

for tool in dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || {
    echo "$me: '$tool' is not installed (Debian packages dbus-daemon, dbus-bin)" >&2
    exit 125
  }
done
if [[ "$mode" == keyring ]] && ! command -v gnome-keyring-daemon >/dev/null; then
  echo "$me: 'gnome-keyring-daemon' is not installed (Debian package gnome-keyring)" >&2
  exit 125
fi

work="$(mktemp -d /tmp/kelo-keyring.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/bus" "$work/data" "$work/runtime"

# A session bus that only listens in our folder and has no service directories: a missing
# Secret Service stays missing instead of being activated from the system's service files.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# Runs on the private bus. Starts the keyring (unless bare), runs the command, stops the keyring.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
set -u
mode="$1" work="$2"
shift 2
echo "$$" >"$work/inner.pid"
fail() { echo "with-keyring.sh: $*" >&2; exit 125; }
secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true"
}
daemon_pid=""
stop_daemon() {
  if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; fi
}
if [ "$mode" = keyring ]; then
  # In the foreground, as a child of this shell: whoever ends the process tree of this shell (ctest
  # at a time-out) ends the daemon too. The password only unlocks this throwaway login keyring;
  # it is never shown.
  password="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d " \n")"
  printf "%s" "$password" |
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/daemon.env" 2>"$work/daemon.log" &
  daemon_pid=$!
  unset password
  # Five seconds on a quiet machine, longer as the slowness factor of the tests says.
  scale="${KELO_TEST_SCALE:-1}"
  scale="${scale%.*}"
  [ "$scale" -ge 1 ] 2>/dev/null || scale=1
  tries=0
  until secrets_owned; do
    tries=$((tries + 1))
    if [ "$tries" -gt $((50 * scale)) ] || ! kill -0 "$daemon_pid" 2>/dev/null; then
      cat "$work/daemon.log" >&2
      stop_daemon
      fail "no Secret Service on the bus (gnome-keyring-daemon did not start)"
    fi
    sleep 0.1
  done
fi
# In the background (stdin kept), so that a signal reaches this shell at once and is passed on.
exec 3<&0
"$@" <&3 3<&- &
command_pid=$!
trap "kill -TERM \$command_pid 2>/dev/null" TERM INT HUP
wait "$command_pid"
status=$?
while kill -0 "$command_pid" 2>/dev/null; do # the wait was cut short by a signal
  wait "$command_pid"
  status=$?
done
stop_daemon
exit "$status"
'

# A signal to this script goes to the inner shell, which passes it on to the command and stops
# the keyring; dbus-run-session then ends the bus. Killing dbus-run-session itself would leave
# its bus daemon behind.
# shellcheck disable=SC2317 # run by the trap
forward() {
  if [[ -s "$work/inner.pid" ]]; then kill -TERM "$(cat "$work/inner.pid")" 2>/dev/null || true; fi
}
trap forward TERM INT HUP

set +e
# The bus daemon complains that it may not raise its file limit when not privileged; say nothing
# of it.
dbus-run-session --config-file="$work/bus.conf" -- sh -c "$inner" with-keyring "$mode" "$work" "$@" \
  <&0 2> >(grep -v "Failed to set fd limit" >&2) &
session=$!
wait "$session"
status=$?
while kill -0 "$session" 2>/dev/null; do # the wait was cut short by a signal
  wait "$session"
  status=$?
done
set -e
exit "$status"
