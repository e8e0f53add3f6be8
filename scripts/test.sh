#!/usr/bin/env bash
# Sets up, builds and runs every test suite: C++ (CTest), web (Vitest and
# ESLint) and the end-to-end flows. Starts a virtual display, a private D-Bus
# session and the account service on loopback for them, and stops them
# afterwards. Ends with one line "N passed, N failed" summing every suite.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build/test"
RESULTS="$BUILD_DIR/results"
SERVICE_PORT="${PELKO_TEST_SERVICE_PORT:-18787}"
SERVICE_ORIGIN="http://127.0.0.1:$SERVICE_PORT"

"$ROOT/scripts/setup.sh" || exit 1
# The test build lets WebKitWebDriver drive the host and points the host and
# the page at the test instance of the account service; the development
# origin (next port) stays free for tests that serve inside the bridge scope.
"$ROOT/scripts/build.sh" "$BUILD_DIR" -DPELKO_AUTOMATION=ON \
  -DPELKO_ACCOUNT_SERVICE_ORIGIN="$SERVICE_ORIGIN" \
  -DPELKO_ACCOUNT_SERVICE_DEV_ORIGIN="http://127.0.0.1:$((SERVICE_PORT + 1))" || exit 1

rm -rf "$RESULTS" && mkdir -p "$RESULTS"
WORK="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Virtual display on the first free number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 +extension RANDR -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Private session bus.
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
export DBUS_SESSION_BUS_ADDRESS

# Account service on loopback with a throw-away database. Every suite signs
# in from the same address, so its per-address limits are raised for them.
# Voice recordings go to the port after the development origin, where the
# real-host composer flow serves a stand-in transcription endpoint.
cat >"$WORK/service.json" <<JSON
{ "host": "127.0.0.1", "port": $SERVICE_PORT, "data_dir": "$WORK/service-data",
  "second_factor_code_sink": true, "sign_in_max_failures_per_address": 1000,
  "sign_ups_per_address_per_hour": 1000,
  "transcription_base_url": "http://127.0.0.1:$((SERVICE_PORT + 2))/v1" }
JSON
"$BUILD_DIR/account_service/pelko-account-service" --config "$WORK/service.json" >"$WORK/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -fsS --max-time 1 "$SERVICE_ORIGIN/api/health" >/dev/null 2>&1 && break; sleep 0.1; done
export PELKO_ACCOUNT_SERVICE_URL="$SERVICE_ORIGIN"
# The real-host flows administer the same service and read its code sink.
export PELKO_ACCOUNT_SERVICE_BIN="$BUILD_DIR/account_service/pelko-account-service"
export PELKO_ACCOUNT_SERVICE_CONFIG="$WORK/service.json"
export PELKO_TEST_RESULTS="$RESULTS"
export PELKO_BIN="$BUILD_DIR/pelko_desktop/pelko"
export PELKO_WEB_DIST="$BUILD_DIR/pelko_desktop/assets/web-dist"
export CHROMIUM=/usr/bin/chromium

echo "== C++ (CTest)"
(cd "$BUILD_DIR" && ctest --output-on-failure --timeout 120 --output-junit "$RESULTS/ctest.xml")

echo "== web (Vitest)"
(cd "$ROOT/web" && npx vitest run --reporter=default --reporter=junit --outputFile.junit="$RESULTS/vitest.xml")

# The linter and the formatter have no JUnit output of their own: each
# verdict becomes one test case.
style_case() { # <report> <suite> <case> <command...>
  local report="$1" suite="$2" name="$3" failure=""
  shift 3
  "$@" || failure="<failure message=\"$name reported problems; see its output above\"/>"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites><testsuite name="%s" tests="1"><testcase classname="style" name="%s">%s</testcase></testsuite></testsuites>\n' \
    "$suite" "$name" "$failure" >"$report"
}
echo "== web (ESLint)"
style_case "$RESULTS/eslint.xml" eslint "eslint ." bash -c "cd '$ROOT/web' && npm run --silent lint"
echo "== C++ (clang-format)"
style_case "$RESULTS/clang-format.xml" clang-format "clang-format --dry-run" \
  bash -c "cd '$ROOT' && git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror"

# Every parser of outside input under its fuzzer for a short, fixed time:
# one test case per fuzzer (scripts/fuzz.sh runs them longer).
echo "== fuzzing"
FUZZ_JUNIT="$RESULTS/fuzz.xml" "$ROOT/scripts/fuzz.sh" 15

if [ -f "$ROOT/e2e/package.json" ]; then
  echo "== end to end"
  (cd "$ROOT/e2e" && npm test --silent -- --junit "$RESULTS/e2e.xml")
fi

echo "== summary"
reports=("$RESULTS/ctest.xml" "$RESULTS/vitest.xml" "$RESULTS/eslint.xml" "$RESULTS/clang-format.xml"
  "$RESULTS/fuzz.xml")
[ -f "$ROOT/e2e/package.json" ] && reports+=("$RESULTS/e2e.xml")
node "$ROOT/scripts/summarize-junit.mjs" "${reports[@]}"
