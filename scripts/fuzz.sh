#!/usr/bin/env bash
# Builds the fuzzers (build/fuzz, clang with libFuzzer, ASan and UBSan) and
# runs each for a fixed time from its seed corpus. A crash, a sanitizer report
# or one input running longer than the time-out fails that fuzzer.
# usage: scripts/fuzz.sh [seconds per fuzzer, default 15] [fuzzer name...]
#   FUZZ_JUNIT=<file>  also writes a JUnit report, one test case per fuzzer
#   FUZZ_JOBS=<n>      fuzzers run side by side (default: the core count)
#   FUZZ_SEED=<n>      the mutation seed (default 1: the test command's runs
#                      try the same inputs each time; 0 draws a new seed)
# What a fuzzer finds stays in build/fuzz/runs/<name>/ (log, crash-* inputs,
# the grown corpus); replay one with build/fuzz/fuzzers/<name> <input>.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build/fuzz"
SECONDS_EACH="${1:-15}"
shift $(($# > 0 ? 1 : 0))
ONLY=("$@")
JOBS="${FUZZ_JOBS:-$(nproc)}"
# One input may take this long (seconds) before it counts as a hang.
INPUT_TIMEOUT=10
# A fixed seed keeps the test command repeatable: a faster machine tries more
# of the same inputs, never different ones. Explore with FUZZ_SEED=0.
SEED="${FUZZ_SEED:-1}"

junit_case() { # <name> <failure message or empty>
  local message="${2//&/&amp;}"
  message="${message//</&lt;}"
  message="${message//>/&gt;}"
  message="${message//\"/&quot;}"
  if [ -n "$2" ]; then
    printf '<testcase classname="fuzz" name="%s"><failure message="%s"/></testcase>\n' "$1" "$message"
  else
    printf '<testcase classname="fuzz" name="%s"/>\n' "$1"
  fi
}

write_junit() { # <cases file>
  [ -n "${FUZZ_JUNIT:-}" ] || return 0
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites><testsuite name="fuzz" tests="%s">\n%s</testsuite></testsuites>\n' \
    "$(grep -c '<testcase' "$1")" "$(cat "$1")" >"$FUZZ_JUNIT"
}

CASES="$(mktemp)"
trap 'rm -f "$CASES"' EXIT

if ! cmake -S "$ROOT" -B "$BUILD_DIR" -DPELKO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
  ! cmake --build "$BUILD_DIR" -j"$(nproc)"; then
  junit_case "build" "the fuzz build failed; see its output above" >"$CASES"
  write_junit "$CASES"
  echo "fuzz: build failed"
  exit 1
fi

# "<name> <seed corpus> <dictionary>..." per fuzzer, written by cmake/fuzz.cmake.
mapfile -t TARGETS <"$BUILD_DIR/fuzz-targets.txt"

run_one() { # <name> <seed corpus> <dictionary>...
  local name="$1" seeds="$2" run="$BUILD_DIR/runs/$1"
  shift 2
  rm -rf "$run" && mkdir -p "$run/corpus"
  local args=(-max_total_time="$SECONDS_EACH" -timeout="$INPUT_TIMEOUT" -rss_limit_mb=2048 -seed="$SEED"
    -print_final_stats=1 -artifact_prefix="$run/")
  if [ $# -gt 0 ]; then
    cat "$@" >"$run/dict"
    args+=(-dict="$run/dict")
  fi
  # New inputs go to the first folder; the seeds in the repository stay as they are.
  "$BUILD_DIR/fuzzers/$name" "${args[@]}" "$run/corpus" "$seeds" >"$run/log" 2>&1
  echo $? >"$run/status"
}

selected=()
for line in "${TARGETS[@]}"; do
  read -r -a fields <<<"$line"
  name="${fields[0]}"
  if [ ${#ONLY[@]} -gt 0 ] && ! printf '%s\n' "${ONLY[@]}" | grep -qx "$name"; then continue; fi
  selected+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  run_one "${fields[@]}" &
done
wait

failed=0
for name in "${selected[@]}"; do
  run="$BUILD_DIR/runs/$name"
  status="$(cat "$run/status" 2>/dev/null || echo 1)"
  cov="$(grep -o 'cov: [0-9]*' "$run/log" | tail -1 | cut -d' ' -f2)"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/log" | cut -d' ' -f2)"
  if [ "$status" = 0 ]; then
    printf 'fuzz: %-28s ok   cov: %-6s runs: %s\n' "$name" "${cov:-?}" "${execs:-?}"
    junit_case "$name" "" >>"$CASES"
  else
    failed=$((failed + 1))
    # The sanitizer's or libFuzzer's own one-line verdict.
    why="$(grep -m1 -E '^(SUMMARY:|==[0-9]+== ?ERROR:)' "$run/log" || tail -1 "$run/log")"
    printf 'fuzz: %-28s FAIL cov: %-6s %s\n' "$name" "${cov:-?}" "$why"
    sed -n '/==ERROR\|runtime error\|ALARM\|deadly signal/,$p' "$run/log" | head -40
    ls "$run"/crash-* "$run"/timeout-* "$run"/leak-* "$run"/oom-* 2>/dev/null | sed 's/^/fuzz:   input: /'
    junit_case "$name" "$why (input in $run)" >>"$CASES"
  fi
done
write_junit "$CASES"
echo "fuzz: ${#selected[@]} fuzzers, $failed failed, ${SECONDS_EACH}s each"
[ "$failed" -eq 0 ]
