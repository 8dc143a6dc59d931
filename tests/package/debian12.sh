#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package on a bare Debian 12: builds a clean root with
# debootstrap, installs the package there with apt-get, runs olmaris-cli on
# the installed samples, starts the dialog under Xvfb with the menu entry's
# command as a new user and presses Start, checks that the stereogram lands
# in the user's Olmaris folder and shows in the recommended viewer (and,
# once the viewer is removed, that a box says where it went), and that
# apt-get remove leaves nothing of the package behind. Needs root and
# Debian's archive.
#
#   tests/package/debian12.sh [DEB]
#
# DEB defaults to the one scripts/package.sh builds. Screenshots go to
# PACKAGE_TEST_OUT (default build-package/package-test); DEBIAN_MIRROR
# chooses the archive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."

if [ -z "${OLMARIS_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "debian12.sh: needs root (debootstrap, chroot)" >&2; exit 1; }
  deb=${1:-}
  if [ -z "$deb" ]; then
    deb=$(bash scripts/package.sh | tail -1)
  fi
  command -v debootstrap >/dev/null || { export DEBIAN_FRONTEND=noninteractive; apt-get install -y debootstrap; }
  # Its own mount namespace: every mount in the root goes when the test ends.
  exec unshare --mount --fork env OLMARIS_IN_NAMESPACE=1 bash "$0" "$(realpath "$deb")"
fi

deb=$1
out=$(realpath -m "${PACKAGE_TEST_OUT:-build-package/package-test}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$out"
root=$(mktemp -d /var/tmp/olmaris-debian12.XXXXXX)
# Readable by all: users in the root (apt's own, the test's) walk from /.
chmod 755 "$root"
cleanup() {
  umount -R "$root/proc" "$root/dev/shm" "$root/dev/pts" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
mount --make-rprivate /

echo "== A bare Debian 12 in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  { tail -20 "$out/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$here/inside-root.sh" "$root/tmp/"

status=0
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  bash /tmp/inside-root.sh "/tmp/$(basename "$deb")" || status=$?

# What the root left for people to look at.
geometry=$(cat "$root/tmp/out/dialog.geometry" 2>/dev/null || true)
for shot in "$root"/tmp/out/*.xwd; do
  [ -e "$shot" ] || continue
  name=$(basename "${shot%.xwd}")
  if command -v convert >/dev/null; then
    # The dialog's own shots cut to its window; the help's shows the screen.
    crop=()
    [[ $name == dialog-* && -n $geometry ]] && crop=(-crop "$geometry" +repage)
    convert "xwd:$shot" "${crop[@]}" "$out/$name.png"
  else
    cp "$shot" "$out/"
  fi
done
cp "$root"/tmp/out/*.png "$root"/tmp/out/*.log "$out/" 2>/dev/null || true
if [ "$status" -eq 0 ]; then
  echo "== The package passed on a bare Debian 12; screenshots in $out"
else
  echo "== The package FAILED on a bare Debian 12 (status $status); see $out" >&2
fi
exit "$status"
