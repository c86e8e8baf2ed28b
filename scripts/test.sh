#!/usr/bin/env bash
# Installs what is missing, builds the workbench and runs every test; then builds the
# core tests with sanitizers and runs them too, and last runs every fuzz target for a short
# while. The exit code is 1 when a test or a fuzz target failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/install_deps.sh || exit 1

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
jobs=$(nproc 2>/dev/null || echo 2)
status=0

run_tests() {  # run_tests DIR [ctest options...]
  local dir=$1; shift
  (cd "$top/$dir" && ctest --output-on-failure --timeout 300 -j "$jobs" "$@") || status=1
}

echo "== main build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
run_tests build

echo "== every test program whole, its tests in a shuffled order"
# CTest gives each test a process of its own: a test that leans on what an earlier one
# left behind (or that leaves it) shows only when one program runs them all, in an order
# of its own. The seed is printed at the top of each run; --gtest_random_seed=N replays it.
shuffled_run() {  # shuffled_run PROGRAM
  local log
  log=$(GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=0 "$1" --gtest_brief=1 2>&1) || {
    echo "$1 failed in a shuffled run:"
    echo "$log" | grep -E "Randomizing|Failure|FAILED|rror" | head -40
    return 1
  }
}
export -f shuffled_run
# The programs run side by side, as CTest runs their tests.
printf '%s\n' build/bin/qnw_*_tests | xargs -P "$jobs" -I{} bash -c 'shuffled_run "$1"' _ {} || status=1

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQNW_WITH_UI=OFF \
  -DQNW_WITH_BENCH=OFF "-DQNW_SANITIZE=address,undefined" || exit 1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan

echo "== nucleus tests under ThreadSanitizer"
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DQNW_WITH_UI=OFF \
  -DQNW_WITH_BENCH=OFF -DQNW_SANITIZE=thread || exit 1
if [ -x build-tsan/bin/qnw_nucleus_tests ]; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_tests build-tsan -L qnw_nucleus_tests
fi

echo "== fuzz targets, 25 s each, two at a time"
bash scripts/fuzz.sh -t 25 -j 2 || status=1

exit $status
