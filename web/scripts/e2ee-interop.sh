#!/usr/bin/env bash
# Seals fresh vectors with the page's encryption code (Node) and checks them with an independent
# implementation (python3-nacl and hashlib.blake2b under Debian's /usr/bin/python3). Prints one
# pass or fail line; exits non-zero on any mismatch. The other direction (opening the committed
# python vectors) runs in Vitest: web/src/lib/e2ee/interop.test.ts.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
python=/usr/bin/python3

if ! "$python" -c 'import nacl.bindings' 2>/dev/null; then
  echo "e2ee interop: FAIL (python3-nacl is missing for $python; apt-get install python3-nacl)"
  exit 1
fi

vectors="$(mktemp "${TMPDIR:-/tmp}/e2ee-vectors.XXXXXX.json")"
trap 'rm -f "$vectors"' EXIT

cd "$root"
if ! npx --no-install tsx web/scripts/e2ee-seal-vectors.ts >"$vectors"; then
  echo "e2ee interop: FAIL (sealing the vectors with Node failed)"
  exit 1
fi
"$python" "$here/e2ee_vectors.py" check "$vectors"
