#!/usr/bin/env bash
# Checks a built Kestrova .deb: control fields, dependencies and contents.
# Usage: packaging/check_deb.sh PACKAGE.deb VERSION
set -euo pipefail
deb=${1:?usage: check_deb.sh PACKAGE.deb VERSION}
version=${2:?usage: check_deb.sh PACKAGE.deb VERSION}
fail() { echo "check_deb: $*" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kestrova ] || fail "Package is '$(field Package)', not kestrova"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Every library the programs link must be named, plus the Qt platform plugins.
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g')
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libvips42 libcurl4 libzip4 qt6-qpa-plugins; do
  grep -qxF "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in \
  ./usr/bin/kestrova \
  ./usr/bin/kestrova-cli \
  ./usr/share/applications/org.kestrova.Kestrova.desktop \
  ./usr/share/metainfo/org.kestrova.Kestrova.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/kestrova.svg \
  ./usr/share/icons/hicolor/48x48/apps/kestrova.png \
  ./usr/share/icons/hicolor/256x256/apps/kestrova.png; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
grep -qE '^\./usr/lib/(.+/)?kestrova/kestrova-image-codec\.so$' <<<"$contents" || fail "missing the image module"
# Nothing outside /usr, and no build leftovers (static libraries, headers, test programs).
if grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" | grep -q .; then
  fail "files outside /usr: $(grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" | head -3)"
fi
if grep -E '\.(a|h|o)$|/test_|/include/' <<<"$contents" | grep -q .; then
  fail "build files in the package: $(grep -E '\.(a|h|o)$|/test_|/include/' <<<"$contents" | head -3)"
fi

# The programs and the desktop entry inside the package itself.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
for exe in kestrova kestrova-cli; do
  [ -x "$unpacked/usr/bin/$exe" ] || fail "/usr/bin/$exe is not executable"
done
desktop-file-validate "$unpacked/usr/share/applications/org.kestrova.Kestrova.desktop"
echo "check_deb: $deb is a good kestrova $version package"
