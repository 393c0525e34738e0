#!/usr/bin/env bash
# The chat info panel of a 500-member group and 300 photos of its media history beside plain DOM
# lists, in Chromium, headless inside the loopback-only namespace:
#   bench/info/run.sh [--loads 10] [--screenshots DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
exec scripts/netns-run.sh -- npx tsx bench/info/run.ts "$@"
