#!/usr/bin/env bash
# The host end to end: the real window under Xvfb with openbox, driven by WebKitWebDriver, inside
# the loopback-only namespace, with a D-Bus session and a keyring of its own.
#
#   native/tests/e2e/run.sh HOST_BINARY [SUITE]
#
# HOST_BINARY is a test build of kelo-chat; SUITE a Python test file of this folder (default
# e2e.py).
#
# Outside the namespace it re-runs itself through scripts/netns-run.sh.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
host="${1:?usage: run.sh HOST_BINARY [SUITE]}"
host="$(cd "$(dirname "$host")" && pwd)/$(basename "$host")"
suite="${2:-e2e.py}"

if [[ "${KELO_NETNS:-}" != 1 ]]; then
  exec "$root/scripts/netns-run.sh" -- "$0" "$host" "$suite"
fi
# A private D-Bus session with a headless keyring for the secure store (scripts/with-keyring.sh).
exec "$root/scripts/with-keyring.sh" -- bash "$here/session.sh" "$host" "$suite"
