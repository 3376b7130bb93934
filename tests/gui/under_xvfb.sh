#!/usr/bin/env bash
# Runs one GUI test program under a real X server (Xvfb) with Qt's xcb platform, so the
# windows meet a window manager-less X11 display as well as the offscreen one.
# Usage: under_xvfb.sh TEST_PROGRAM [ARGS...]
# Exit 77 (reported by CTest as skipped) when Xvfb is not installed.
set -euo pipefail
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIPPED: Xvfb is not installed (scripts/setup installs it); $1 ran offscreen only." >&2
  exit 77
fi
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24 -nolisten tcp" "$@"
