#!/usr/bin/env bash
# The host end to end: the real window under Xvfb with openbox, driven by WebKitWebDriver, inside
# the loopback-only namespace, with a D-Bus session and a keyring of its own.
#
#   native/tests/e2e/run.sh HOST_BINARY [SUITE]
#
# HOST_BINARY is a test build of kelo-chat; SUITE a Python test file of this folder (default
# e2e.py).
#
# It re-runs itself through scripts/netns-run.sh in a namespace of its own.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
host="${1:?usage: run.sh HOST_BINARY [SUITE]}"
host="$(cd "$(dirname "$host")" && pwd)/$(basename "$host")"
suite="${2:-e2e.py}"

# The suites' waits grow with the machine's slowness; scripts/test.sh sets the factor once for all.
if [[ -z "${KELO_TEST_SCALE:-}" ]]; then
  KELO_TEST_SCALE="$(node "$root/scripts/test-scale.mjs")"
  export KELO_TEST_SCALE
fi

# Each suite gets a namespace of its own, also when it is started inside one (as CTest is): the
# host's single-instance check and the devserver's port are per namespace, so suites running side
# by side never meet.
if [[ "${KELO_E2E_NAMESPACE:-}" != inside ]]; then
  exec "$root/scripts/netns-run.sh" -- env KELO_E2E_NAMESPACE=inside "$0" "$host" "$suite"
fi
# A private D-Bus session with a headless keyring for the secure store (scripts/with-keyring.sh).
exec "$root/scripts/with-keyring.sh" -- bash "$here/session.sh" "$host" "$suite"
