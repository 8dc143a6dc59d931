#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The dialog's screenshot for the software centre's metadata: the window on
# a virtual X screen (Xvfb), in a folder with the samples, cut to its frame.
#   res/desktop/dialog-screenshot.sh BUILD_DIR OUT.png
# Needs xvfb-run, xwd, xdotool and ImageMagick's convert.
set -euo pipefail
if [ -z "${OLMARIS_ON_XVFB:-}" ]; then
  exec env OLMARIS_ON_XVFB=1 xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi
build=$(realpath "$1")
out=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/samples/*.bmp "$work"/
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
(cd "$work" && exec "$build/app/olmaris") &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Olmaris$' | head -1)
sleep 1
xwd -silent -id "$window" | convert xwd:- "$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
file "$out"
