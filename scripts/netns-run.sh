#!/usr/bin/env bash
# Runs a command inside a loopback-only network namespace, so nothing it sends can leave the
# machine. Only `lo` exists there (brought up), and a hosts file of our own is bind-mounted over
# /etc/hosts: localhost plus any test host names given here. Needs root; when the namespace cannot
# be made it refuses to run the command at all.
#
#   scripts/netns-run.sh [--hosts FILE]... [--host NAME=ADDR]... [--] COMMAND [ARG]...
#
#   --hosts FILE     append the lines of a hosts file (e.g. "127.0.0.1 api.kelo.test")
#   --host NAME=ADDR add one host name, e.g. --host api.kelo.test=127.0.0.1
#
# The command runs with KELO_NETNS=1 in its environment.
# Exit status: the command's own; 2 for a usage error; 125 when the namespace cannot be set up.
set -euo pipefail

me="netns-run.sh"
# The first line marks the file as ours; the namespace tests look for it.
marker="# hosts of scripts/netns-run.sh"

usage() {
  echo "usage: $me [--hosts FILE]... [--host NAME=ADDR]... [--] COMMAND [ARG]..." >&2
  exit 2
}

refuse() {
  echo "$me: $*" >&2
  echo "$me: not running the command outside a loopback-only namespace" >&2
  exit 125
}

extra_hosts=()
add_host() {
  local name="${1%%=*}" addr="${1#*=}"
  if [[ "$1" != *=* || ! "$name" =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ||
    ! "$addr" =~ ^[0-9A-Fa-f.:]+$ ]]; then
    echo "$me: --host wants NAME=ADDR with an IP address, got '$1'" >&2
    exit 2
  fi
  extra_hosts+=("$addr $name")
}

hosts_files=()
while (($#)); do
  case "$1" in
    --hosts)
      (($# >= 2)) || usage
      [[ -r "$2" ]] || {
        echo "$me: cannot read hosts file '$2'" >&2
        exit 2
      }
      hosts_files+=("$2")
      shift 2
      ;;
    --host)
      (($# >= 2)) || usage
      add_host "$2"
      shift 2
      ;;
    --host=*)
      add_host "${1#--host=}"
      shift
      ;;
    --hosts=*)
      set -- --hosts "${1#--hosts=}" "${@:2}"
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

[[ "$(id -u)" == 0 ]] || refuse "must run as root (a network namespace needs CAP_SYS_ADMIN)"
for tool in unshare ip mount; do
  command -v "$tool" >/dev/null || refuse "'$tool' is not installed (util-linux, iproute2)"
done
# Tells a failure to make the namespaces apart from a failure of the command itself.
unshare --mount --net -- true 2>/dev/null || refuse "unshare --mount --net failed (are namespaces allowed here?)"

hosts="$(mktemp /tmp/kelo-netns-hosts.XXXXXX)"
trap 'rm -f "$hosts"' EXIT
{
  echo "$marker"
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  for file in "${hosts_files[@]}"; do
    cat "$file"
    [[ -z "$(tail -c 1 "$file")" ]] || echo # ends an unterminated last line
  done
  for line in "${extra_hosts[@]}"; do
    echo "$line"
  done
} >"$hosts"
chmod 644 "$hosts"

# Runs inside the new namespaces. Any failed step ends it before the command starts. The mount
# namespace is private (unshare's default propagation), so the bind mount never reaches the host.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
set -eu
fail() { echo "netns-run.sh: $*" >&2; exit 125; }
hosts="$1"
shift
ip link set lo up || fail "cannot bring up lo"
mount --bind "$hosts" /etc/hosts || fail "cannot bind-mount the hosts file over /etc/hosts"
if ip -o link show | grep -qv ": lo:"; then fail "namespace has interfaces besides lo"; fi
export KELO_NETNS=1
exec "$@"
'

# Not exec: the trap removes the hosts file afterwards. The command's status passes through.
set +e
unshare --mount --net -- bash -c "$inner" netns-run "$hosts" "$@"
status=$?
set -e
exit "$status"
