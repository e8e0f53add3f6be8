#!/usr/bin/env bash
# Builds the web client, the desktop host and the account service.
# usage: scripts/build.sh <build dir> [extra cmake arguments]
# BUILD_TARGETS (space-separated) limits the build; by default everything,
# tests and benchmarks included.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$1"; shift
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
read -r -a targets <<< "${BUILD_TARGETS:-all}"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"
