#!/usr/bin/env bash
# Builds the fuzz targets (clang, QNW_FUZZ=ON) and runs each for a bounded time.
#   fuzz.sh [-t SECONDS] [-j AT_ONCE] [-B TREE] [TARGET...]   (targets: statement, data_probe, ...)
# Defaults: 600 s each, two at a time, every target. Each target starts from its seeds in
# fuzz/corpus/NAME and from what earlier runs found (build-fuzz/fuzz-corpus/NAME; the
# seeds in the repository are never written). A crash, a leak or a hang fails the run:
# its log and the input that caused it (hex and base64) are printed, and the input is
# kept in build-fuzz/fuzz-artifacts/NAME/. The exit code is 1 when any target failed.
# -B TREE runs the targets of a tree already configured with QNW_FUZZ=ON and built (CI's
# sanitizer tree, which also holds the core tests) instead of configuring build-fuzz.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=600
at_once=2
tree=""
while getopts "t:j:B:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) at_once=$OPTARG ;;
    B) tree=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j AT_ONCE] [-B TREE] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${tree:-build-fuzz}
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

if [ -z "$tree" ]; then
  echo "== building the fuzz targets"
  cmake -S "$top" -B "$top/$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQNW_FUZZ=ON -DQNW_WITH_UI=OFF -DQNW_WITH_BENCH=OFF \
    "-DQNW_SANITIZE=fuzzer-no-link,address,undefined" >/dev/null || exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build "$top/$build" -j "$jobs" --target qnw_fuzz_all || exit 1

# The reproducing input, in a form that survives a log page.
show_input() {  # show_input FILE
  echo "---- input $1 ($(stat -c %s "$1") bytes), hex:"
  od -A x -t x1z -v "$1" | head -n 256
  echo "---- the same, base64 (base64 -d > case to reproduce):"
  base64 -w 76 "$1" | head -n 200
}

run_one() {  # run_one NAME -> exit code of the fuzzer
  local name=$1
  local program="$top/$build/bin/${name}_fuzz"
  local work="$top/$build/fuzz-corpus/$name"
  local artifacts="$top/$build/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  # Text readers get the edge numbers, and a target its own words when it has some.
  local dict="$top/$build/fuzz-$name.dict"
  cat "$top/fuzz/dict/numbers.dict" >"$dict"
  if [ -f "$top/fuzz/dict/$name.dict" ]; then cat "$top/fuzz/dict/$name.dict" >>"$dict"; fi
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -dict="$dict" -artifact_prefix="$artifacts" "$work" "$top/fuzz/corpus/$name" \
      >"$top/$build/fuzz-$name.log" 2>&1
}

report() {  # report NAME CODE
  local name=$1 code=$2 log="$top/$build/fuzz-$1.log"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ "$code" -eq 0 ]; then
    echo "fuzz $name: no fault in ${seconds} s (${runs:-?} runs)"
    return 0
  fi
  echo "fuzz $name: FAILED (exit $code), log $log"
  tail -n 80 "$log"
  local input
  input=$(grep -o "Test unit written to [^ ]*" "$log" | tail -n 1 | sed 's/Test unit written to //')
  if [ -n "$input" ] && [ -f "$input" ]; then show_input "$input"; fi
  return 1
}

status=0
declare -A pids=()
for name in "${targets[@]}"; do
  if [ ! -x "$top/$build/bin/${name}_fuzz" ]; then
    echo "fuzz $name: no such target" >&2
    status=1
    continue
  fi
  while [ "${#pids[@]}" -ge "$at_once" ]; do
    wait -n
    for n in "${!pids[@]}"; do
      if ! kill -0 "${pids[$n]}" 2>/dev/null; then
        wait "${pids[$n]}"; code=$?
        report "$n" "$code" || status=1
        unset "pids[$n]"
      fi
    done
  done
  echo "fuzz $name: running for ${seconds} s"
  run_one "$name" &
  pids[$name]=$!
done
for n in "${!pids[@]}"; do
  wait "${pids[$n]}"; code=$?
  report "$n" "$code" || status=1
done
exit $status
