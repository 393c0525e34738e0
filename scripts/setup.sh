#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine (as root) and the npm workspace.
# Idempotent: packages already installed and an unchanged lock file are skipped. Recommends are
# not installed: scripts/lib/packages.sh names everything the program and the tests use.
#   scripts/setup.sh          build and run dependencies
#   scripts/setup.sh --test   also everything the test suites need
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/lib/packages.sh
source "$root/scripts/lib/packages.sh"

wanted=("${KELO_APT_BUILD[@]}" "${KELO_APT_RUN[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${KELO_APT_TEST[@]}")
fi

# One query for all of them: a start of the program should not wait on dpkg.
declare -A status
while read -r pkg state; do
  status[$pkg]="$state"
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [[ "${status[$pkg]:-}" == "installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  if [[ "$(id -u)" != 0 ]]; then
    echo "setup: missing Debian packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node 20.19 or newer is expected on the machine (Debian 12's own nodejs is too old for the toolchain).
if ! command -v node >/dev/null || ! node -e '
  const [maj, min] = process.versions.node.split(".").map(Number);
  process.exit(maj > 20 || (maj === 20 && min >= 19) ? 0 : 1);'; then
  echo "setup: Node.js 20.19 or newer is required (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp="$root/node_modules/.kelo-lock.sha256"
want="$(sha256sum "$root/package-lock.json" | cut -d' ' -f1)"
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want" ]]; then
  echo "setup: npm ci"
  (cd "$root" && npm ci --no-audit --no-fund)
  echo "$want" >"$stamp"
fi
