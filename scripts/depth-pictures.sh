#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the pictures of the README's section on text and 3-D models, each
# depth beside its stereogram, with the programs of a build in BUILD_DIR
# (default build), which it builds first: two lines of text over MaskPatch
# (docs/text-depth.png, docs/text.png), the sample pawn over MaskDot
# (docs/model-depth.png, docs/model.png) and a turntable of the sample torus
# knot in 24 frames as random dots (docs/turn-depth.gif from the frames'
# saved depths, put together by ImageMagick, and docs/turn.gif).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/picture-build.sh
build_for_pictures olmaris-samples olmaris-sample-models olmaris-cli
make_samples
"$build_dir/tools/modelgen/olmaris-sample-models" "$scratch/models"
mkdir -p docs
"$cli" --fine "$scratch/MaskPatch.bmp" --text 'Hello\nworld' --font 'DejaVu Serif:bold' --size 480x270 \
  "$scratch/text.png" --save-depth "$scratch/text-depth.png"
"$cli" --fine "$scratch/MaskDot.bmp" --model "$scratch/models/Pawn.gltf" --view 20,15 --size 480x270 \
  "$scratch/model.png" --save-depth "$scratch/model-depth.png"
turn=(--dots --dots-colours 4 --model "$scratch/models/TorusKnot.stl" --view 0,10 --turn 24 --size 320x180 --quiet)
"$cli" "${turn[@]}" --out-dir "$scratch/frames" --save-depth "$scratch/depths"
"$cli" "${turn[@]}" --animate docs/turn.gif --fps 12
# The depth pictures are 16-bit; the README shows them in 8.
for name in text model; do
  convert "$scratch/$name-depth.png" -depth 8 -strip "docs/$name-depth.png"
  cp "$scratch/$name.png" "docs/$name.png"
done
convert -delay 8 -loop 0 "$scratch"/depths/TorusKnot-*.png -depth 8 -colors 64 -strip docs/turn-depth.gif
ls -l docs/text-depth.png docs/text.png docs/model-depth.png docs/model.png docs/turn-depth.gif docs/turn.gif
