#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package into PACKAGE_BUILD_DIR (default build-package):
# olmaris_<version>_amd64.deb, installed under /usr, built with Debian's
# hardening flags, its dependencies found by dpkg-shlibdeps; then lintian
# checks it and fails on any error. Prints the package's path last. With the
# tests off, the build makes only what the package installs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
build_dir=${PACKAGE_BUILD_DIR:-build-package}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Build type None: the optimisation and hardening flags are all Debian's.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DOLMARIS_BUILD_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
# PACKAGE_JOBS: how many compilers at once (default: one per core).
cmake --build "$build_dir" -j "${PACKAGE_JOBS:-$(nproc)}"
rm -f "$build_dir"/olmaris_*.deb
(cd "$build_dir" && cpack -G DEB)

deb=$(ls "$build_dir"/olmaris_*_*.deb)
lintian --fail-on error --info "$deb"
echo "$deb"
