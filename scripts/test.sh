#!/usr/bin/env bash
# Installs what is missing, then runs every check and test: lint and format checks, type checks,
# the page and server unit tests (Vitest), the native tests (CTest) and the fuzz targets. Tests
# run inside a loopback-only network namespace. Ends with one line that counts passed and failed
# tests.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh --test || exit 1

# The machine's size decides how much runs side by side and how long the tests may wait: one
# factor (scripts/test-scale.mjs) that every suite's time-outs follow.
cores="$(nproc)"
KELO_TEST_SCALE="$(node scripts/test-scale.mjs)"
export KELO_TEST_SCALE
echo "test: $cores cores; time-outs x$KELO_TEST_SCALE"
half_cores=$(((cores + 1) / 2))

artifacts="$root/.test-artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"

failed_steps=()
step() {
  local name="$1"
  shift
  local started=$SECONDS
  echo
  echo "=== $name"
  if ! "$@"; then
    failed_steps+=("$name")
  fi
  echo "--- $name: $((SECONDS - started)) s"
}

# The benchmarks run by hand, but their programs are built here so that they keep building.
native_build() {
  cmake -S native -B native/build -G Ninja -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build native/build &&
    cmake --build native/build --target kelo_bench_assets kelo_bench_http kelo_bench_resolve \
      kelo_bench_bare_window
}

# The release configuration builds beside the other steps (at a lower priority, on half the
# cores); its result is taken at the end.
nice -n 10 env CMAKE_BUILD_PARALLEL_LEVEL="$half_cores" bash scripts/check-release-build.sh \
  >"$artifacts/release-build.log" 2>&1 &
release_build=$!
release_check() {
  local status=0
  wait "$release_build" || status=$?
  grep -v '^\[' "$artifacts/release-build.log" | tail -n 20
  return "$status"
}

# The fuzz targets build with clang in a folder of their own and run a few seconds each over
# their seed corpora, several at a time (up to three, one per three cores), also beside the other
# steps and at a lower priority.
fuzz_jobs=$(((cores + 2) / 3))
((fuzz_jobs <= 3)) || fuzz_jobs=3
nice -n 10 scripts/netns-run.sh -- bash native/tests/fuzz/run.sh --seconds 5 --jobs "$fuzz_jobs" \
  --artifacts "$artifacts/fuzz" --report "$artifacts/fuzz.json" >"$artifacts/fuzz.log" 2>&1 &
fuzz_run=$!
fuzz_result() {
  local status=0
  wait "$fuzz_run" || status=$?
  cat "$artifacts/fuzz.log"
  return "$status"
}

# The lint, format and type checks read the sources only, so they run side by side; each one's
# output is printed whole once all have ended.
checks_side_by_side() {
  local status=0 index pids=() names=(eslint prettier clang-format typecheck)
  npx eslint . --max-warnings 0 >"$artifacts/eslint.log" 2>&1 &
  pids+=($!)
  npx prettier --check . >"$artifacts/prettier.log" 2>&1 &
  pids+=($!)
  bash scripts/check-format-native.sh >"$artifacts/clang-format.log" 2>&1 &
  pids+=($!)
  npm run --silent typecheck >"$artifacts/typecheck.log" 2>&1 &
  pids+=($!)
  for index in "${!pids[@]}"; do
    echo "--- ${names[$index]}"
    if ! wait "${pids[$index]}"; then
      status=1
      echo "${names[$index]} failed:"
    fi
    cat "$artifacts/${names[$index]}.log"
  done
  return "$status"
}
step "eslint, prettier, clang-format, typecheck" checks_side_by_side
step "vitest" scripts/netns-run.sh -- npx vitest run \
  --reporter=default --reporter=json --outputFile.json="$artifacts/vitest.json"
step "e2ee interop" scripts/netns-run.sh -- bash web/scripts/e2ee-interop.sh
# The Chromium suites share one devserver per run, so the files of a run go one after another.
# Runs go side by side, one per two cores (at most three), each in a namespace with a devserver
# of its own; the files are dealt out longest first to the run with the least so far, a file's
# size standing in for its time, so a new suite joins by itself.
e2e_runs=$((cores / 2))
((e2e_runs >= 1)) || e2e_runs=1
((e2e_runs <= 3)) || e2e_runs=3
e2e_groups() {
  local runs="$1" file size index least loads=() groups=()
  for ((index = 0; index < runs; index++)); do loads+=(0) groups+=(""); done
  while read -r size file; do
    least=0
    for ((index = 1; index < runs; index++)); do
      ((loads[index] < loads[least])) && least=$index
    done
    loads[least]=$((loads[least] + size))
    groups[least]+="${groups[least]:+ }$file"
  done < <(cd web/e2e && stat -c '%s %n' -- *.test.ts | sort -rn)
  printf '%s\n' "${groups[@]}"
}
e2e_run() {
  local name="$1"
  shift
  scripts/netns-run.sh -- npm run --silent -w @kelo/web test:e2e -- "$@" \
    --reporter=default --reporter=json --outputFile.json="$artifacts/vitest-e2e-$name.json" \
    >"$artifacts/e2e-$name.log" 2>&1
}
e2e_side_by_side() {
  local status=0 files group index=0 pids=() names=()
  while read -r group; do
    [[ -n "$group" ]] || continue
    read -r -a files <<<"$group"
    e2e_run "group-$index" "${files[@]}" &
    pids+=($!)
    names+=("group-$index")
    index=$((index + 1))
  done < <(e2e_groups "$e2e_runs")
  for index in "${!pids[@]}"; do
    wait "${pids[$index]}" || status=$?
    cat "$artifacts/e2e-${names[$index]}.log"
  done
  return "$status"
}
step "e2e (Chromium)" e2e_side_by_side
step "native build" native_build
if [[ " ${failed_steps[*]} " != *" native build "* ]]; then
  step "ctest" scripts/netns-run.sh -- ctest --test-dir native/build --output-on-failure \
    --output-junit "$artifacts/ctest.xml"
fi

step "release build" release_check
step "fuzz" fuzz_result

counts="$(node scripts/count-tests.mjs "$artifacts")"
read -r passed failed <<<"$counts"

echo
if ((${#failed_steps[@]})); then
  echo "failed steps: ${failed_steps[*]}"
fi
echo "tests: $passed passed, $failed failed"
((${#failed_steps[@]} == 0 && failed == 0))
