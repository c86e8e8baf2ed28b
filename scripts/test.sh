#!/usr/bin/env bash
# Installs what is missing, builds the workbench and runs every test: the programs' and
# windows' tests each in a process of its own, then every test program whole in a shuffled
# order (the core libraries' under AddressSanitizer and UndefinedBehaviorSanitizer, the
# nucleus's under ThreadSanitizer too), and last every fuzz target for a short while.
# The exit code is 1 when a test or a fuzz target failed.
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

# Three trees. The main one (GCC, optimised, no debug info: a third of the compile time)
# holds the programs, the windows and their tests, which CTest runs each in a process of its
# own; the window tests that need a real screen (label display) run as one program per
# scale, each under a display server and window manager of its own. The core libraries' tests are built once, with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, in the tree that also holds the fuzz targets; the nucleus tests
# are built again under ThreadSanitizer.
echo "== main build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DQNW_CORE_TESTS=OFF || exit 1
run_tests build

echo "== core tests and fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" \
  -DQNW_TEST_OPTIONS=-O0 -DCMAKE_CXX_COMPILER=clang++ -DQNW_WITH_UI=OFF -DQNW_WITH_BENCH=OFF \
  -DQNW_FUZZ=ON || exit 1

echo "== nucleus tests under ThreadSanitizer"
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DQNW_WITH_UI=OFF -DQNW_WITH_BENCH=OFF -DQNW_SANITIZE=thread --target qnw_nucleus_tests || exit 1

echo "== every test program whole, its tests in a shuffled order"
# A test that leans on what an earlier one left behind (or that leaves it) shows only when
# one program runs them all, in an order of its own. The seed is printed at the top of each
# run; --gtest_random_seed=N replays it. Under the sanitizers this is the only run of the
# core tests: a sanitized process takes a second to start, and CTest would start 800.
shuffled_run() {  # shuffled_run PROGRAM
  local log
  log=$(GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=0 timeout 1800 "$1" --gtest_brief=1 2>&1) || {
    echo "$1 failed in a shuffled run:"
    echo "$log" | grep -E "Randomizing|Failure|FAILED|rror|Sanitizer|SUMMARY" | head -60
    return 1
  }
  echo "$1: $(echo "$log" | grep -E "PASSED" | tail -n 1)"
}
export -f shuffled_run
# The programs run side by side, as CTest runs their tests. The real-display window tests
# need a display server of their own: CTest ran them under one above, not here.
printf '%s\n' build/bin/qnw_*_tests build-asan/bin/qnw_*_tests build-tsan/bin/qnw_nucleus_tests |
  grep -v '/qnw_display_tests$' |
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xargs -P "$jobs" -I{} bash -c 'shuffled_run "$1"' _ {} || status=1

echo "== the vectorised bodies again under each narrower build"
# The test programs above run the widest build this processor has; the bodies that sum and
# transform through the vector builds run once more as a processor without it runs them
# (the CMake files of the test folders name them, as vector_path_* tests).
run_tests build-asan -R 'vector_path_'

echo "== fuzz targets, 10 s each, two at a time"
bash scripts/fuzz.sh -B build-asan -t 10 -j 2 || status=1

exit $status
