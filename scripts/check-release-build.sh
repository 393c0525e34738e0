#!/usr/bin/env bash
# Builds the host as native/config/README.md documents a release build, and checks what it must
# not carry: the test hooks (their KELO_TEST_* variables and kelo_test_* commands) and the page's
# script maps; and that it refuses to start with --automation.
#
#   scripts/check-release-build.sh [BUILD_DIR]     (default native/build-release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/native/build-release}"
cd "$root"

# The documented configuration, word for word (only the folder is this script's).
cmake -S native -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKELO_API_URL=https://api.example.org >/dev/null
cmake --build "$build" --target kelo-chat kelo-print-context

host="$build/src/lib/kelo-chat"
status=0
hooks="$(grep -aoE 'KELO_TEST_[A-Z_]+|kelo_test_[a-z_]+' "$host" | sort -u || true)"
if [[ -n "$hooks" ]]; then
  echo "the release host carries test hooks:" $hooks >&2
  status=1
fi
maps="$("$build/tools/kelo-print-context" |
  node -e 'const c = JSON.parse(require("fs").readFileSync(0, "utf8"));
           for (const e of c.assets.entries) if (e.path.endsWith(".map")) console.log(e.path);')"
if [[ -n "$maps" ]]; then
  echo "the release host embeds script maps:" $maps >&2
  status=1
fi
# The refusal comes before anything else starts; the namespace keeps a host that failed to
# refuse off the network all the same.
expected="--automation needs a test build of kelo chat; this build does not take it"
limit="$(awk -v scale="$(node scripts/test-scale.mjs)" 'BEGIN { print 20 * scale }')"
automation_status=0
refusal="$(scripts/netns-run.sh -- env -u DISPLAY -u WAYLAND_DISPLAY timeout "$limit" "$host" \
  --automation 2>&1 >/dev/null)" || automation_status=$?
if [[ $automation_status -ne 1 || "$refusal" != "$expected" ]]; then
  echo "the release host started with --automation: status $automation_status, '$refusal'" >&2
  status=1
fi
if ((status == 0)); then
  echo "release build: no test hooks, no script maps, no --automation ($(du -h "$host" | cut -f1) host)"
fi
exit "$status"
