#!/bin/sh
# Installs what is missing, builds, and starts the desktop program on its bundled databases
# (build/bin/main.jdb and build/bin/cominfo.jdb, seeded on the first build).
set -eu
cd "$(dirname "$0")"
sh scripts/install-deps.sh --run
sh scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the desktop program needs one. The build is ready in build/bin:"
  ./build/bin/torvane-cli --version
  exit 0
fi
exec ./build/bin/torvane "$@"
