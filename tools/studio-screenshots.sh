#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the studio window on a virtual X screen (Xvfb): empty, with
# a depth picture and a texture, with Reveal on, with an unreadable file, the
# Save dialog, the About box, an anaglyph, and the depth from text and from a
# 3-D model.
# The window fills a screen smaller than its usual size, so the shot is the window.
#   tools/studio-screenshots.sh BUILD_DIR OUT_DIR [WIDTHxHEIGHT]
# Needs xvfb-run, xwd, xdotool and ImageMagick's convert; the settings file
# lives in a scratch config folder, never the user's.
set -euo pipefail
screen=${3:-1100x720}
# The rest runs inside the virtual screen.
if [ -z "${OLMARIS_ON_XVFB:-}" ]; then
  exec env OLMARIS_ON_XVFB=1 xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$@"
fi
build=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/samples/*.bmp "$build"/samples/models/* "$work"/
printf 'not a picture\n' >"$work/notes.png"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# OLMARIS_SHOT_WIDTH: the stereogram's width, remembered as if chosen before.
mkdir -p "$XDG_CONFIG_HOME/olmaris"
if [ -n "${OLMARIS_SHOT_WIDTH:-}" ]; then
  printf '[options]\nwidth=%s\n' "$OLMARIS_SHOT_WIDTH" >"$XDG_CONFIG_HOME/olmaris/olmaris-studio.conf"
fi

# shot NAME KEYS ARGS...: starts the window on ARGS, presses KEYS (or none), takes the screen.
shot() {
  local name=$1 keys=$2
  shift 2
  (cd "$work" && exec "$build/studio/view/olmaris-studio" "$@") &
  local pid=$!
  local id=""
  for _ in $(seq 50); do
    id=$(xdotool search --name '^Olmaris Studio$' 2>/dev/null | head -n1) && [ -n "$id" ] && break
    sleep 0.1
  done
  sleep 1.5
  if [ -n "$keys" ]; then
    # shellcheck disable=SC2086  # several keys, one after the other
    xdotool windowfocus --sync "$id" key --delay 300 $keys
    sleep 1.5
  fi
  xwd -root -silent | convert xwd:- "$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

shot empty ""
shot pair "" ObjHeart.bmp MaskPanda.bmp
shot reveal ctrl+r ObjHeart.bmp MaskPanda.bmp
shot error "" notes.png MaskPanda.bmp
shot save ctrl+s ObjHeart.bmp MaskPanda.bmp
shot about "alt+h a" ObjHeart.bmp MaskPanda.bmp
# The depth picture as its own texture: its shape shows in the colours' fringes.
printf '[options]\nkind=anaglyph\nparallaxTenths=50\n' >>"$XDG_CONFIG_HOME/olmaris/olmaris-studio.conf"
shot anaglyph "" ObjHeart.bmp ObjHeart.bmp
# The object from text, then from a model turned a little.
printf '[options]\nkind=stereogram\nwidth=%s\n[source]\nkind=text\ntext=Olmaris\n' "${OLMARIS_SHOT_WIDTH:-0}" \
  >"$XDG_CONFIG_HOME/olmaris/olmaris-studio.conf"
shot text "" "" MaskPanda.bmp
printf '[source]\nkind=model\nyaw=25\npitch=-20\n' >>"$XDG_CONFIG_HOME/olmaris/olmaris-studio.conf"
shot model "" TorusKnot.stl MaskPanda.bmp
ls "$out"
