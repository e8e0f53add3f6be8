#!/usr/bin/env bash
# Installs everything Pelko needs to build, run and test on Debian 12 and
# later. Idempotent: it installs only what is missing.
# usage: scripts/setup.sh [--desktop]
#   --desktop  also the fonts a person's desktop needs to draw every interface
#              language's script and colour emoji (the run command asks for them)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates curl clang-format
  # The fuzz build (scripts/fuzz.sh): clang with libFuzzer and the sanitizers.
  clang-19 libclang-rt-19-dev
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libcurl4-openssl-dev libbrotli-dev
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libssl-dev nlohmann-json3-dev
  # Attachments for models: PDF text, and WebP images for GdkPixbuf.
  libpoppler-cpp-dev webp-pixbuf-loader
  libboost1.81-dev
  procps xvfb xauth xdotool xclip x11-utils x11-xserver-utils x11-apps netpbm dbus dbus-x11
  xserver-xorg-core xserver-xorg-video-dummy
  webkit2gtk-driver chromium
  # The webview records voice input as audio/mp4: an AAC encoder and the MP4 muxer.
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)
if [ "${1:-}" = "--desktop" ]; then
  # Arabic, Devanagari, Cyrillic and Latin; Chinese and Japanese; emoji.
  APT_PACKAGES+=(fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  # The account service's HTTP engine wants Boost 1.81, which cannot sit
  # beside the default 1.74 headers; nothing else here uses those.
  if printf '%s\n' "${missing[@]}" | grep -qx libboost1.81-dev &&
    dpkg-query -W -f='${Status}' libboost1.74-dev 2>/dev/null | grep -q "install ok installed"; then
    echo "[setup] replacing libboost1.74-dev with libboost1.81-dev"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq libboost-dev libboost1.74-dev >/dev/null
  fi
  echo "[setup] installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, pinned by each folder's lock file.
for dir in web e2e; do
  [ -f "$ROOT/$dir/package-lock.json" ] || continue
  stamp="$ROOT/$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$ROOT/$dir/package-lock.json" -nt "$stamp" ]; then
    echo "[setup] npm ci in $dir"
    (cd "$ROOT/$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
