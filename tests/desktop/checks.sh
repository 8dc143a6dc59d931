#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks of what the desktop and Debian see: the menu entry, the metadata,
# the manual pages, the install tree and the package. One check a call:
#   checks.sh CHECK ARGS...
# Exit 0 when it holds; 77 (skipped) when a tool it needs is missing.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "SKIP: $1 is not installed"; exit 77; }; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# desktop-entry DESKTOP_FILE ICON_DIR: valid, started in the user's folder,
# its icon at every size of the theme.
check_desktop_entry() {
  local file=$1 icons=$2
  need desktop-file-validate
  local out
  out=$(desktop-file-validate "$file" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate reports: $out"
  grep -qx 'Exec=olmaris --user-folder' "$file" || fail "the menu entry does not start the dialog in the user's folder"
  local icon
  icon=$(sed -n 's/^Icon=//p' "$file")
  [ "$icon.desktop" = "$(basename "$file")" ] || fail "icon $icon is not named after the entry"
  for size in 16 32 48 64 128 256; do
    local png=$icons/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no $png"
    file -b "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
  done
  [ -f "$icons/scalable/apps/$icon.svg" ] || fail "no scalable icon"
}

# studio-entry DESKTOP_FILE: valid, starting the studio window with the dialog's icon.
check_studio_entry() {
  local file=$1
  need desktop-file-validate
  local out
  out=$(desktop-file-validate "$file" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate reports: $out"
  grep -qx 'Exec=olmaris-studio' "$file" || fail "the menu entry does not start olmaris-studio"
  grep -qx 'Icon=org.olmaris.Olmaris' "$file" || fail "the menu entry lacks the program's icon"
}

# metainfo FILE VERSION DESKTOP_FILE DOCS_DIR: clean under appstreamcli, with
# licence, description, this version's release, a homepage, the menu entry
# as its launchable, and screenshots that are pictures of DOCS_DIR.
check_metainfo() {
  local file=$1 version=$2 entry=$3 docs=$4
  need appstreamcli
  local out
  out=$(appstreamcli validate --no-net --no-color "$file" 2>&1) || fail "appstreamcli: $out"
  if grep -E '^[EWI]:' <<<"$out"; then fail "appstreamcli reports problems"; fi
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$file" || fail "no licence"
  grep -q '<description>' "$file" || fail "no description"
  grep -q "<release version=\"$version\"" "$file" || fail "no release $version"
  grep -qE '<url type="homepage">https://[^<]+</url>' "$file" || fail "no homepage"
  grep -qx "  <launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$file" ||
    fail "the launchable is not $(basename "$entry")"
  grep -q '<screenshot type="default">' "$file" || fail "no default screenshot"
  local images
  images=$(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$file")
  [ -n "$images" ] || fail "no screenshot pictures"
  for image in $images; do
    [[ $image == https://*.png ]] || fail "screenshot $image is not a PNG on https"
    [ -f "$docs/$(basename "$image")" ] || fail "screenshot $image is not one of $docs"
  done
}

# man-pages PAGE...: groff finds nothing to warn about, man renders them.
check_man_pages() {
  need groff
  need man
  for page in "$@"; do
    local out
    out=$(groff -ww -z -man -Tutf8 "$page" 2>&1) || fail "groff failed on $page"
    [ -z "$out" ] || fail "groff warns on $page: $out"
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1 >"$scratch/page.txt") || fail "man -l $page failed: $out"
    [ -z "$out" ] || fail "man -l warns on $page: $out"
    for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES; do
      grep -q "^$heading" "$scratch/page.txt" || fail "$page has no $heading"
    done
  done
}

# cli-options PAGE CLI: every option olmaris-cli --help names is in its page.
check_cli_options() {
  local page=$1 cli=$2
  need man
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null >"$scratch/page.txt"
  local options
  options=$("$cli" --help | grep -oE '(^|[[:space:]])--[a-z][a-z-]*' | tr -d ' \t' | sort -u)
  [ -n "$options" ] || fail "olmaris-cli --help names no option"
  local missing=""
  for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$scratch/page.txt" || missing+=" $option"
  done
  [ -z "$missing" ] || fail "olmaris-cli(1) lacks$missing"
}

# install BUILD_DIR: the install tree's layout, olmaris-cli on the installed
# samples, and the dialog's start in the user's folder with them.
check_install() {
  local build=$1 prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  (cd "$prefix" && find . -type f | sort) >"$scratch/files"
  local id=org.olmaris.Olmaris
  {
    echo ./bin/olmaris
    echo ./bin/olmaris-cli
    echo ./bin/olmaris-studio
    echo ./libexec/olmaris/olmaris-cli-video
    for size in 128 16 256 32 48 64; do echo "./share/icons/hicolor/${size}x$size/apps/$id.png"; done
    echo "./share/icons/hicolor/scalable/apps/$id.svg"
    echo "./share/applications/$id.desktop"
    echo "./share/applications/$id.Studio.desktop"
    echo ./share/doc/olmaris/changelog.gz
    echo ./share/doc/olmaris/copyright
    echo ./share/man/man1/olmaris-cli.1.gz
    echo ./share/man/man1/olmaris.1.gz
    echo ./share/man/man1/olmaris-studio.1.gz
    echo "./share/metainfo/$id.metainfo.xml"
    echo "./share/metainfo/$id.Studio.metainfo.xml"
    for name in MaskDot MaskPanda MaskPatch MaskWolf ObjEllipse ObjHeart ObjMan ObjTovu; do
      echo "./share/olmaris/$name.bmp"
    done
    for name in Pawn.bin Pawn.gltf TorusKnot.stl; do
      echo "./share/olmaris/models/$name"
    done
    echo ./share/olmaris/olmaris.HLP
  } | sort >"$scratch/expected"
  diff -u "$scratch/expected" "$scratch/files" || fail "the install tree differs"

  mkdir "$scratch/work"
  (cd "$scratch/work" && "$prefix/bin/olmaris-cli" "$prefix/share/olmaris/MaskPanda.bmp" \
    "$prefix/share/olmaris/ObjHeart.bmp") || fail "olmaris-cli fails on the installed samples"
  [ -s "$scratch/work/~TempOut.bmp" ] || fail "olmaris-cli wrote no ~TempOut.bmp"

  # The menu's start, in a new home folder without xdg-user-dir: the dialog
  # makes ~/Olmaris with copies of the samples from the data folder, a file
  # of the user's there is kept.
  local home=$scratch/home
  mkdir -p "$home/Olmaris"
  echo mine >"$home/Olmaris/MaskDot.bmp"
  mkdir "$scratch/bin"
  local timeout
  timeout=$(command -v timeout)
  (cd "$home" && HOME=$home PATH=$scratch/bin QT_QPA_PLATFORM=offscreen \
    exec "$timeout" 60 "$prefix/bin/olmaris" --user-folder >"$scratch/dialog.log" 2>&1) &
  local dialog=$!
  for _ in $(seq 100); do
    [ "$(ls "$home/Olmaris" | wc -l)" -ge 8 ] && break
    sleep 0.1
  done
  kill "$dialog" 2>/dev/null || true
  wait "$dialog" 2>/dev/null || true
  for name in MaskPanda MaskPatch MaskWolf ObjEllipse ObjHeart ObjMan ObjTovu; do
    cmp -s "$prefix/share/olmaris/$name.bmp" "$home/Olmaris/$name.bmp" || fail "$name.bmp was not copied: $(cat "$scratch/dialog.log")"
  done
  [ "$(cat "$home/Olmaris/MaskDot.bmp")" = mine ] || fail "the user's MaskDot.bmp was replaced"
}

# package BUILD_DIR: the package CPack makes of this build passes lintian.
check_package() {
  local build=$1
  need lintian
  need dpkg-shlibdeps
  (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$scratch/cpack.log")"
  local deb
  deb=$(ls "$scratch"/out/olmaris_*_*.deb)
  [[ $(basename "$deb") =~ ^olmaris_[0-9.]+_[a-z0-9]+\.deb$ ]] || fail "package name $(basename "$deb")"
  dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependencies from dpkg-shlibdeps"
  dpkg-deb -f "$deb" Recommends | grep -qE '(^|, )eog \| [a-z| ]*feh(,|$)' ||
    fail "no image viewer recommended: $(dpkg-deb -f "$deb" Recommends)"
  [[ $(dpkg-deb -f "$deb" Homepage) == https://* ]] || fail "no homepage"
  lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root' || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"
}

# package-build SOURCE_DIR: the package's build (tests off) links the three
# programs, the video helper olmaris-cli becomes for a video, and the
# generators of their icon, samples and manual, and nothing of the tests, the
# fuzz targets or the developers' tools.
check_package_build() {
  local source=$1
  need ninja
  cmake -G Ninja -S "$source" -B "$scratch/build" -DCMAKE_BUILD_TYPE=None -DOLMARIS_BUILD_TESTS=OFF \
    >"$scratch/configure.log" 2>&1 || fail "configure: $(tail -5 "$scratch/configure.log")"
  ninja -C "$scratch/build" -n all >"$scratch/plan.txt" || fail "ninja -n all failed"
  local programs
  programs=$(grep -oE 'Linking CXX executable \S+' "$scratch/plan.txt" | sed 's/.* //' | sort | tr '\n' ' ')
  local expected="app/olmaris app/olmaris-cli app/olmaris-cli-video studio/view/olmaris-studio"
  expected+=" tools/climanual/olmaris-cli-manual"
  expected+=" tools/icongen/olmaris-icons tools/modelgen/olmaris-sample-models tools/samplegen/olmaris-samples "
  [ "$programs" = "$expected" ] || fail "the package's build links: $programs"
  local extra
  extra=$(grep -oE 'Linking CXX static library (tests|fuzz|tools/quality)/\S+' "$scratch/plan.txt" || true)
  [ -z "$extra" ] || fail "the package's build makes $extra"
}

check=$1
shift
"check_${check//-/_}" "$@"
