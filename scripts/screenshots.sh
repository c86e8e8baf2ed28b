#!/usr/bin/env bash
# Saves pictures of the workbench's windows into a folder, for a human to look at after a
# change: every function dialog as its menu line opens it, the main windows, and the
# windows the window tests drive on their way, and the whole screen of a session under a
# window manager at scale 1 and 1.5 (when Xvfb and openbox are installed).
#   scripts/screenshots.sh OUTDIR [BUILDDIR]     (BUILDDIR: build)
# Under a display server (DISPLAY set) the fonts are the users' ones; without one the
# offscreen platform draws them.
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUTDIR [BUILDDIR]" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd) || exit 2
build=${2:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" -j "${JOBS:-3}" --target qnw_screenshots qnw_ui_tests qnw_display_tests ||
  exit 1
if [ -z "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}; fi
export LC_ALL=C.UTF-8 QNW_SCREENSHOT_DIR=$out
status=0
"$build/bin/qnw_screenshots" || status=1
"$build/bin/qnw_ui_tests" --gtest_brief=1 >/dev/null || status=1
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  for scale in 1 1.5; do
    QT_SCALE_FACTOR=$scale bash "$top/tests/display/under_display.sh" \
      "$build/bin/qnw_display_tests" --gtest_brief=1 >/dev/null || status=1
  done
fi
echo "$(ls "$out" | wc -l) pictures in $out"
exit $status
