#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what the desktop needs from it:
# the programs, a valid desktop entry whose Exec and Icon resolve, the hicolor icons at the
# sizes their folders claim, and metainfo that names the desktop entry.
# Usage: packaging/check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR VERSION}
version=${2:?usage: check_install.sh BUILD_DIR VERSION}
fail() { echo "check_install: $*" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null
share=$root/usr/share
app_id=org.kestrova.Kestrova
desktop=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml

for exe in kestrova kestrova-cli; do
  [ -x "$root/usr/bin/$exe" ] || fail "$exe was not installed"
done
[ -f "$desktop" ] || fail "desktop entry was not installed"
[ -f "$metainfo" ] || fail "metainfo was not installed"

desktop-file-validate "$desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
exec_name=$(key Exec | awk '{print $1}')
[ -x "$root/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
[ "$(key TryExec)" = "$exec_name" ] || fail "TryExec differs from Exec"
icon=$(key Icon)

sizes=0
for dir in "$share"/icons/hicolor/*x*/apps; do
  size=$(basename "$(dirname "$dir")")
  png=$dir/$icon.png
  [ -f "$png" ] || fail "no $icon.png for $size"
  file -b "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a $size PNG: $(file -b "$png")"
  sizes=$((sizes + 1))
done
[ "$sizes" -ge 6 ] || fail "only $sizes icon sizes installed"
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable $icon.svg"

grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "metainfo does not name $app_id.desktop"
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
appstreamcli validate --no-net "$metainfo" >/dev/null || appstreamcli validate --no-net "$metainfo"

# The installed command-line program runs on its own (no build tree beside it).
profile=$root/profile
KESTROVA_PUBLIC_PROFILE_DIR=$profile HOME=$root "$root/usr/bin/kestrova-cli" --help >/dev/null \
  || fail "installed kestrova-cli --help failed"
# The installed image module is found from the installed programs.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9cc\xf8\xff\xff?\0\x05\xfe\x02\xfe\r\xefF\xb8\0\0\0\0IEND\xaeB`\x82' >"$root/pixel.png"
KESTROVA_PUBLIC_PROFILE_DIR=$profile KESTROVA_PUBLIC_IMAGE_CACHE=$root/image-cache HOME=$root \
  "$root/usr/bin/kestrova-cli" image prepare "$root/pixel.png" >"$root/image.log" 2>&1 \
  || { cat "$root/image.log" >&2; fail "installed kestrova-cli could not prepare an image"; }
# The desktop program starts the way the menu starts it: the Exec line of the installed
# entry, found on the PATH. It must still be running after three seconds and have written
# its profile.
rc=0
(cd "$root" && PATH="$root/usr/bin:$PATH" KESTROVA_PUBLIC_PROFILE_DIR=$root/desktop-profile HOME=$root \
  XDG_CONFIG_HOME=$root/config QT_QPA_PLATFORM=offscreen timeout 3 $(key Exec) >"$root/desktop.log" 2>&1) || rc=$?
[ "$rc" -eq 124 ] || { cat "$root/desktop.log" >&2; fail "kestrova started from the desktop entry ended with $rc"; }
[ -f "$root/desktop-profile/profile.json" ] || fail "kestrova started from the desktop entry wrote no profile"
echo "check_install: the install tree is complete"
