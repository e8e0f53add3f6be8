#!/usr/bin/env bash
# Sets up, builds and runs Pelko: the local account service, then the desktop host.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build/release"

if [ -z "${DISPLAY:-}" ]; then
  echo "[Pelko] No display found: Pelko needs an X11 session (Wayland works through XWayland)." >&2
  echo "[Pelko] To try it on a virtual display instead: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

"$ROOT/scripts/setup.sh" --desktop
BUILD_TARGETS="pelko pelko-account-service" "$ROOT/scripts/build.sh" "$BUILD_DIR"

SERVICE="$BUILD_DIR/account_service/pelko-account-service"
service_pid=""
if curl -fsS --max-time 1 http://127.0.0.1:8787/api/health >/dev/null 2>&1; then
  echo "[run] an account service already answers on 127.0.0.1:8787; using it"
else
  "$SERVICE" &
  service_pid=$!
  trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; wait 2>/dev/null' EXIT
  for _ in $(seq 50); do
    curl -fsS --max-time 1 http://127.0.0.1:8787/api/health >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

"$BUILD_DIR/pelko_desktop/pelko"
