#!/usr/bin/env bash
# Renders every screenshot at 100% and at 200% and checks each 200% picture is exactly
# twice the size of its 100% one (one pixel of rounding allowed).
# Usage: high_dpi_check.sh KESTROVA_SCREENSHOTS
set -euo pipefail
tool=${1:?usage: high_dpi_check.sh KESTROVA_SCREENSHOTS}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export KESTROVA_PUBLIC_PROFILE_DIR=$out/profile XDG_CONFIG_HOME=$out/config
QT_SCALE_FACTOR=1 "$tool" "$out/1x" >/dev/null
QT_SCALE_FACTOR=2 "$tool" "$out/2x" >/dev/null

size() { file -b "$1" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p'; }
count=0
bad=0
for one in "$out"/1x/*.png; do
  name=$(basename "$one")
  two=$out/2x/$name
  if [ ! -f "$two" ]; then echo "missing at 200%: $name"; bad=1; continue; fi
  read -r w1 h1 < <(size "$one")
  read -r w2 h2 < <(size "$two")
  if [ $((w2 - 2 * w1)) -lt -1 ] || [ $((w2 - 2 * w1)) -gt 1 ] || [ $((h2 - 2 * h1)) -lt -1 ] || [ $((h2 - 2 * h1)) -gt 1 ]; then
    echo "$name: ${w1}x${h1} at 100% but ${w2}x${h2} at 200%"
    bad=1
  fi
  count=$((count + 1))
done
[ "$count" -ge 10 ] || { echo "only $count screenshots rendered"; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "$count screens keep their layout at 200%"
