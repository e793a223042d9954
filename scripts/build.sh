#!/bin/sh
# Configures (once) and builds everything into build/; the programs land in build/bin.
set -eu
cd "$(dirname "$0")/.."
JOBS="${JOBS:-2}"
# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$JOBS"
