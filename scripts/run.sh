#!/usr/bin/env bash
# Installs what is missing, builds, and starts the workbench with the given arguments.
# With three words (working directory, parameter file, macro file) it runs the macro headless.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install_deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ ! -x build/bin/QNwT1 ]; then
  echo "The workbench program is not built yet (build/bin/QNwT1 is missing)." >&2
  exit 1
fi
if [ $# -eq 3 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
exec build/bin/QNwT1 "$@"
