#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the README's pictures of raised letters: the classic job and the
# studio renderer (`--fine` at its defaults) on the same pair, MaskPanda
# over ObjTovu at 640 x 480, docs/tovu-classic.png and docs/tovu-fine.png,
# with the programs of a build in BUILD_DIR (default build), which it
# builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/picture-build.sh
build_for_pictures olmaris-samples olmaris-cli
make_samples
mkdir -p docs
# The classic job writes a BMP whatever its output is called.
"$cli" "$scratch/MaskPanda.bmp" "$scratch/ObjTovu.bmp" "$scratch/classic.bmp"
convert "$scratch/classic.bmp" -strip docs/tovu-classic.png
"$cli" --fine "$scratch/MaskPanda.bmp" "$scratch/ObjTovu.bmp" docs/tovu-fine.png
ls -l docs/tovu-classic.png docs/tovu-fine.png
