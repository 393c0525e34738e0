#!/usr/bin/env bash
# The conversation's list beside plain DOM rows in Chromium, inside the loopback-only namespace:
#   bench/conversation/run.sh [rounds=2] [limit=90]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
exec scripts/netns-run.sh -- npx tsx bench/conversation/run.ts "$@"
