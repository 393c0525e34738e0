#!/usr/bin/env bash
# Runs the host with one start-up fault and checks that it ends at once with status 1 and exactly
# the expected line on standard error (nothing on standard output).
#   expect_fatal.sh HOST_BINARY STEP EXPECTED_LINE
set -uo pipefail
host="$1" step="$2" expected="$3"
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY KELO_TEST_FAULT="$step" timeout 20 "$host" >"$out" 2>"$err"
status=$?
if [[ $status -ne 1 || -s "$out" || "$(cat "$err")" != "$expected" ]]; then
  echo "step $step: status $status, stdout '$(cat "$out")', stderr '$(cat "$err")'" >&2
  echo "expected status 1 and stderr '$expected'" >&2
  exit 1
fi
