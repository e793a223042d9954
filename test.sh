#!/bin/sh
# Builds everything and runs every test (windows under the offscreen platform).
set -eu
cd "$(dirname "$0")"
sh scripts/install-deps.sh --test
sh scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${JOBS:-2}"
