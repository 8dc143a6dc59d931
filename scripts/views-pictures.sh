#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the pictures of the README's section on pairs, anaglyphs and
# wiggles from the samples: a 320 x 240 picture of ObjMan's figure in
# MaskWolf's fur, shaded by its depth, over MaskPatch (docs/views-picture.png,
# made with ImageMagick), and from it and ObjMan.bmp (640 x 480, resampled by
# the job) the pair, the anaglyph and a wiggle of four views that
# olmaris-cli makes, with the programs of a build in BUILD_DIR (default
# build), which it builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/picture-build.sh
build_for_pictures olmaris-samples olmaris-cli
make_samples
(
  cd "$scratch"
  convert ObjMan.bmp -resize 320x240 depth.png
  convert -size 320x240 tile:MaskPatch.bmp -modulate 80,60 background.png
  convert -size 320x240 tile:MaskWolf.bmp \( depth.png -level -120%,100% \) -compose multiply -composite figure.png
  convert depth.png -threshold 1% outline.png
  convert background.png figure.png outline.png -composite -depth 8 -strip picture.png
)
mkdir -p docs
cp "$scratch/picture.png" docs/views-picture.png
"$cli" --overwrite --pair docs/views-picture.png "$scratch/ObjMan.bmp" docs/views-pair.png
"$cli" --overwrite --anaglyph docs/views-picture.png "$scratch/ObjMan.bmp" docs/views-anaglyph.png
"$cli" --wiggle --wiggle-views 4 docs/views-picture.png "$scratch/ObjMan.bmp" docs/views-wiggle.gif
ls -l docs/views-picture.png docs/views-pair.png docs/views-anaglyph.png docs/views-wiggle.gif
