#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Run by debian12.sh inside the bare root: the package's whole life there.
set -euo pipefail
deb=$1
mkdir -p /tmp/out
step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# Every path but the system's own bookkeeping, caches and scratch space.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /var/log \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /home -o -path /root \) -prune \
    -o -print | sort
}

step "apt-get install $deb"
apt-get update -q >/dev/null
apt-get install -y -q "$deb" >/tmp/out/install.log 2>&1 || { tail -30 /tmp/out/install.log; fail "apt-get install"; }
dpkg-query -W -f '${db:Status-Status} ${Version}\n' olmaris | grep -q '^installed ' || fail "olmaris is not installed"
dpkg -L olmaris | sort >/tmp/owned

step "olmaris-cli on the installed samples"
data=/usr/share/olmaris
mkdir /tmp/cli
cd /tmp/cli
for mask in MaskPanda MaskDot MaskPatch MaskWolf; do
  for object in ObjHeart ObjEllipse ObjMan ObjTovu; do
    olmaris-cli "$data/$mask.bmp" "$data/$object.bmp" "$mask-$object.bmp" || fail "olmaris-cli $mask $object"
  done
done
olmaris-cli "$data/MaskPanda.bmp" "$data/ObjHeart.bmp" || fail "olmaris-cli without OUTPUT"
cmp -s '~TempOut.bmp' MaskPanda-ObjHeart.bmp || fail "the two runs differ"
man -w olmaris-cli >/dev/null 2>&1 || [ -f /usr/share/man/man1/olmaris-cli.1.gz ] || fail "no manual page"

step "the dialog from the menu entry, as a new user under Xvfb"
apt-get install -y -q --no-install-recommends xvfb xdotool xauth >/tmp/out/install-x.log 2>&1 ||
  { tail -30 /tmp/out/install-x.log; fail "installing Xvfb"; }
entry=/usr/share/applications/org.olmaris.Olmaris.desktop
[ -f "$entry" ] || fail "no menu entry"
# The entry's command without its field codes, as a menu runs it.
command=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUdDnNickvm]//g')
[ -n "$command" ] || fail "the menu entry has no Exec"
useradd --create-home --shell /bin/bash tester
home=/home/tester
# A desktop session makes the user's folders first.
if command -v xdg-user-dirs-update >/dev/null; then su tester -c 'xdg-user-dirs-update'; fi
pictures=$(su tester -c 'xdg-user-dir PICTURES' 2>/dev/null || echo "$home")
folder=$pictures/Olmaris
echo "menu command: $command; per-user folder: $folder"

mkdir -p /tmp/fb
Xvfb :7 -screen 0 1600x900x24 -fbdir /tmp/fb -nolisten tcp >/tmp/out/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.2; done
export DISPLAY=:7
# The menu starts programs in the home folder, with the session's variables.
su tester -c "cd && DISPLAY=:7 exec $command" >/tmp/out/dialog.log 2>&1 &
dialog=$!
stop() { kill "$dialog" "$xvfb" 2>/dev/null || true; }
trap stop EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Olmaris$' | head -1) ||
  { cat /tmp/out/dialog.log; fail "the dialog did not appear"; }
sleep 1
cp /tmp/fb/Xvfb_screen0 /tmp/out/dialog-from-menu.xwd
# Where the dialog lies, so that its screenshots can be cut to it.
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "${WIDTH}x$HEIGHT+$X+$Y" >/tmp/out/dialog.geometry
# The desktop matches the window to its menu entry by its class.
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
xdotool search --class "^$wmclass\$" | grep -qx "$window" || fail "the dialog's window class is not $wmclass"
for name in MaskPanda MaskDot MaskPatch MaskWolf ObjHeart ObjEllipse ObjMan ObjTovu; do
  cmp -s "$data/$name.bmp" "$folder/$name.bmp" || fail "$name.bmp was not copied into $folder"
done
[ "$(stat -c %U "$folder")" = tester ] || fail "$folder does not belong to the user"

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+s
for _ in $(seq 100); do [ -s "$folder/~TempOut.bmp" ] && break; sleep 0.2; done
[ -s "$folder/~TempOut.bmp" ] || { cat /tmp/out/dialog.log; fail "Start wrote no ~TempOut.bmp into $folder"; }
sleep 1
cp /tmp/fb/Xvfb_screen0 /tmp/out/dialog-after-start.xwd
cmp -s "$folder/~TempOut.bmp" /tmp/cli/MaskPanda-ObjHeart.bmp || fail "the dialog's stereogram differs from olmaris-cli's"
[ ! -e "$home/~TempOut.bmp" ] || fail "the stereogram went into the home folder"
cp "$folder/~TempOut.bmp" /tmp/out/TempOut-from-dialog.bmp

# The viewer the package recommends shows it: a process of the user's with
# the stereogram on its command line, still there once the launcher's settle
# time is over, and no box saying that none could be started.
viewers='eog|ristretto|gpicview|feh'
dpkg-query -W -f '${Package} ${db:Status-Status}\n' eog ristretto gpicview feh 2>/dev/null | grep -qE ' installed$' ||
  fail "apt-get installed none of the recommended viewers"
shown=""
for _ in $(seq 100); do
  for pid in $(pgrep -u tester -f -- "$folder/~TempOut.bmp" || true); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    if [[ $name =~ ^($viewers)$ ]]; then shown=$name; fi
  done
  [ -n "$shown" ] && break
  sleep 0.2
done
[ -n "$shown" ] || { ps -u tester -o pid,args; cat /tmp/out/dialog.log; fail "no viewer showed the stereogram"; }
sleep 6
pgrep -u tester -x "$shown" >/dev/null || fail "the viewer $shown ended at once"
[ "$(xdotool search --onlyvisible --name '^Olmaris$' | wc -l)" -eq 1 ] || fail "a box came up although $shown started"
grep -q 'no image viewer' /tmp/out/dialog.log && fail "the launcher says no viewer started: $(cat /tmp/out/dialog.log)"
echo "the stereogram shows in $shown"
cp /tmp/fb/Xvfb_screen0 /tmp/out/viewer-after-start.xwd
pkill -u tester -x "$shown" || true

# Without any viewer, Start says in a box where the stereogram went.
apt-get remove -y -q eog ristretto gpicview feh >/tmp/out/remove-viewer.log 2>&1 || fail "removing the viewer"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+s
box=""
for _ in $(seq 150); do
  box=$(xdotool search --onlyvisible --name '^Olmaris$' | grep -vx "$window" | head -1) && [ -n "$box" ] && break
  sleep 0.2
done
[ -n "$box" ] || { cat /tmp/out/dialog.log; fail "no box said that no viewer could be started"; }
sleep 1
cp /tmp/fb/Xvfb_screen0 /tmp/out/no-viewer.xwd
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return

# Help: the help file is not beside /usr/bin/olmaris but in the data folder.
[ ! -e /usr/bin/olmaris.HLP ] || fail "a help file lies in /usr/bin"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+h
timeout 30 xdotool search --sync --onlyvisible --name '^Olmaris Help$' >/dev/null ||
  { cat /tmp/out/dialog.log; fail "Help showed no help window"; }
sleep 1
cp /tmp/fb/Xvfb_screen0 /tmp/out/help-from-menu.xwd
stop
trap - EXIT
wait 2>/dev/null || true
cp /usr/share/icons/hicolor/48x48/apps/org.olmaris.Olmaris.png /tmp/out/icon-48.png
cp /usr/share/icons/hicolor/256x256/apps/org.olmaris.Olmaris.png /tmp/out/icon-256.png

step "apt-get remove olmaris"
snapshot >/tmp/before
apt-get remove -y -q olmaris >/tmp/out/remove.log 2>&1 || { cat /tmp/out/remove.log; fail "apt-get remove"; }
snapshot >/tmp/after
state=$(dpkg-query -W -f '${db:Status-Status}' olmaris 2>/dev/null || echo not-installed)
[ "$state" = not-installed ] || fail "dpkg still knows olmaris as $state"
left=""
while read -r path; do
  [ -e "$path" ] || continue
  # A folder others own too stays, as it should.
  [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=" $path"
done </tmp/owned
[ -z "$left" ] || fail "left behind:$left"
# Nothing else of it either: no path that names it, nothing new.
named=$(grep -i olmaris /tmp/after || true)
[ -z "$named" ] || fail "left behind: $named"
new=$(comm -13 /tmp/before /tmp/after)
[ -z "$new" ] || fail "new after removal: $new"
echo "removed: $(comm -23 /tmp/before /tmp/after | wc -l) paths"
step "all passed"
