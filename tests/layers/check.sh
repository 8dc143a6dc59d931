#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layering the README's layout table describes, checked on the sources:
# the platform layer includes nothing above it, Qt is included only by the
# window code, and operating-system headers only by the platform layer (tests,
# fuzz targets and benchmarks may reach the system to make real faults).
set -uo pipefail
cd "${1:?usage: check.sh SOURCE_DIR}"
status=0

# Prints each include line of the product's sources (FILE:LINE:TEXT) that matches.
includes() {
  grep -rnE --include='*.cpp' --include='*.h' "^#include $1" app framework image stereo depth studio res tools video 2>/dev/null
}

# Reports every line of standard input not under one of the allowed folders.
refuse_outside() {
  local what=$1; shift
  local line allowed folder
  while IFS= read -r line; do
    allowed=0
    for folder in "$@"; do
      [[ $line == "$folder"/* ]] && allowed=1
    done
    if [ $allowed = 0 ]; then
      echo "$what: $line" >&2
      status=1
    fi
  done
}

refuse_outside "the platform layer includes code above it" image stereo depth video app studio tools < <(includes '"(app|studio|stereo|depth|image|tools|video)/')
refuse_outside "below the application, an include of it" app studio tools < <(includes '"(app|studio)/')
refuse_outside "the picture layer or the depth sources include the renderers" stereo app studio tools < <(includes '"stereo/')
refuse_outside "below the depth sources, an include of them" depth app studio tools < <(includes '"depth/')
refuse_outside "the video layer included below the application" video app studio tools < <(includes '"video/')
refuse_outside "the video libraries outside the video layer" video < <(includes '<lib(avformat|avcodec|avutil|swscale)/')
refuse_outside "Qt outside the window code" framework/ui studio/view < <(includes '<Q')
refuse_outside "an operating-system header outside the platform layer" framework < <(includes '<(unistd|fcntl|dirent|pwd|grp|poll|signal|termios|spawn|dlfcn|sched)\.h>')
refuse_outside "an operating-system header outside the platform layer" framework < <(includes '<sys/')
refuse_outside "the studio window's view included by its logic" studio/view < <(includes '"studio/view/')

[ $status = 0 ] && echo "layers: every include where it belongs"
exit $status
