#!/usr/bin/env bash
# The call screen under speaker changes in Chromium, inside the loopback-only namespace:
#   bench/calls/run.sh [rounds=3] [changes=1000]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
exec scripts/netns-run.sh -- npx tsx bench/calls/run.ts "$@"
