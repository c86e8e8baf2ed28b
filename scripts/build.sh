#!/usr/bin/env bash
# Configures and builds one tree: build.sh DIR [cmake options...] [--target T...]
# (every target unless some are named).
set -euo pipefail
dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ]; then targets+=(--target "$2"); shift 2; else options+=("$1"); shift; fi
done
cmake -S "$top" -B "$top/$dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$top/$dir" -j "$jobs" "${targets[@]}"
