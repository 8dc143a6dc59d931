#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running need on Debian 12 (as root or with sudo);
# with --package, also what building the Debian package needs; with --tests,
# also what the test suite, its sanitized pass and the packaging checks need;
# with --viewer, a small image viewer for desktops that have none for BMP files.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev fonts-liberation fonts-wqy-microhei fonts-dejavu-core xdg-utils
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libassimp-dev nlohmann-json3-dev
  libspng-dev zlib1g-dev libjpeg62-turbo-dev libturbojpeg0-dev libgif-dev libwebp-dev libimagequant-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  go-md2man
)
case "${1:-}" in
  --package) packages+=(dpkg-dev file lintian) ;;
  --tests)
    packages+=(
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth x11-apps imagemagick libgdk-pixbuf2.0-bin
      clang libclang-rt-14-dev
      parallel desktop-file-utils appstream lintian man-db groff-base dpkg-dev fakeroot file
      librsvg2-bin debootstrap xdotool ninja-build
      tesseract-ocr tesseract-ocr-eng
    )
    ;;
  # Small, and shows a picture at its real size, as a stereogram needs.
  --viewer) packages+=(feh) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
