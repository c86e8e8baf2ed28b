#!/usr/bin/env bash
# Runs a program under a display server and a window manager of its own, as a user's
# session has them: a 1280 x 1024 screen at 96 pixels per inch (Xvfb) with openbox framing
# and placing the windows. The server takes a free display number, so that runs side by
# side do not meet. The scale comes from QT_SCALE_FACTOR, as a user sets it.
#   under_display.sh PROGRAM [ARGS...]
# The program gets a home, configuration and cache folders of its own, made empty for the
# run, so that what a run writes there can be seen and nothing of the user's leaks in.
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: scripts/install_deps.sh installs it" >&2
    exit 1
  fi
done

run=$(mktemp -d "${TMPDIR:-/tmp}/qnw_display.XXXXXX") || exit 1
mkdir -p "$run/home" "$run/wm" && mkdir -m 700 "$run/runtime"
server=""
wm=""
finish() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$run"
}
trap finish EXIT
trap 'exit 143' TERM INT

# Waits up to 20 s for a condition (a command's success).
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$run/display" \
  >"$run/server.log" 2>&1 &
server=$!
if ! wait_for grep -q '[0-9]' "$run/display"; then
  echo "the display server did not start:" >&2
  cat "$run/server.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -dc 0-9 <"$run/display")"

# The window manager gets folders of its own too (it keeps a log and its sessions there).
HOME=$run/wm XDG_CONFIG_HOME=$run/wm XDG_CACHE_HOME=$run/wm openbox --sm-disable \
  >"$run/wm.log" 2>&1 &
wm=$!
# Up once it has named itself on the screen's root window.
if ! wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
  echo "the window manager did not start:" >&2
  cat "$run/wm.log" >&2
  exit 1
fi

HOME=$run/home XDG_CONFIG_HOME=$run/home/.config XDG_CACHE_HOME=$run/home/.cache \
  XDG_RUNTIME_DIR=$run/runtime QT_QPA_PLATFORM=xcb "$@"
exit $?
