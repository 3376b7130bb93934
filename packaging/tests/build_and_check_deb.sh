#!/usr/bin/env bash
# Builds the Debian package from a built tree into a temporary folder and checks it.
# Usage: build_and_check_deb.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?}
version=${2:?}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(find "$out" -maxdepth 1 -name 'kestrova_*.deb' -print -quit)
[ -n "$deb" ] || { echo "cpack wrote no .deb" >&2; cat "$out/cpack.log" >&2; exit 1; }
bash "$(dirname "$0")/../check_deb.sh" "$deb" "$version"
