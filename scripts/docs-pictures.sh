#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the two pictures of the README's quality section: the classic row
# pass and the studio renderer on the same pair (MaskPanda over ObjHeart),
# docs/classic.png and docs/fine.png, with the quality tool of a build in
# BUILD_DIR (default build), which it builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/picture-build.sh
build_for_pictures olmaris-quality
mkdir -p docs
"$build_dir/tools/quality/olmaris-quality" --pictures docs
ls -l docs/classic.png docs/fine.png
