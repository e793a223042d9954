#!/bin/sh
# Builds the harvest and page-fetch test programs under the thread sanitizer in build-tsan/ (no
# windows, no benchmarks) and runs them once on database files. A reported data race fails the
# run. CI runs it after the whole suite.
set -eu
cd "$(dirname "$0")/.."
JOBS="${JOBS:-2}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f build-tsan/CMakeCache.txt ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_SANITIZE=thread \
    -DTORVANE_WINDOWS=OFF -DTORVANE_BUILD_BENCH=OFF
fi
cmake --build build-tsan -j "$JOBS" --target test_harvest test_base
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
# Tests that start a helper process (the HTTPS site is a Python server) are left out: the
# sanitizer cannot follow a fork of a threaded program, and they add no threads of the run.
build-tsan/tests/test_harvest --gtest_filter='-*Certificate*'
build-tsan/tests/test_base --gtest_filter='Fetch*:RawRequest*:RetryAfter*:WebAddress*:-*Certificate*'
