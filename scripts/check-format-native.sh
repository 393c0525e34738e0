#!/usr/bin/env bash
# Checks that the native sources match .clang-format; exits non-zero on any difference.
#   scripts/check-format-native.sh         check
#   scripts/check-format-native.sh --fix   rewrite the files in place
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
clang_format="${CLANG_FORMAT:-clang-format}"
command -v "$clang_format" >/dev/null || {
  echo "check-format-native.sh: $clang_format not found (Debian package clang-format)" >&2
  exit 2
}

mapfile -d '' files < <(find native/src native/tests native/tools bench -type f \
  \( -name '*.cpp' -o -name '*.hpp' \) -print0 2>/dev/null | sort -z)
if ((${#files[@]} == 0)); then
  echo "check-format-native.sh: no native sources found" >&2
  exit 0
fi

if [[ "${1:-}" == "--fix" ]]; then
  "$clang_format" --style=file -i "${files[@]}"
else
  "$clang_format" --style=file --dry-run -Werror "${files[@]}"
  echo "clang-format: ${#files[@]} files clean"
fi
