#!/bin/sh
# Installs what is missing, builds, serves the demo directory site on 127.0.0.1:18080 and starts
# the desktop program on its bundled databases (build/bin/main.jdb and build/bin/cominfo.jdb,
# seeded on the first build), with the demo category "演示" selected and its engines reset, ready
# to harvest with "开始搜索". Without a display it runs the demo harvest headless instead and
# prints its summary.
#
# Runs started from here never perform a real after-run power action (TORVANE_POWER_DRYRUN).
set -eu
cd "$(dirname "$0")"
sh scripts/install-deps.sh --run
sh scripts/build.sh
BIN=./build/bin

SERVER_PID=""
cleanup() { [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; true; }
trap cleanup EXIT INT TERM
if ! curl -s -o /dev/null http://127.0.0.1:18080/index.htm 2>/dev/null; then
  "$BIN/torvane-demo-server" --root demo/site --port 18080 >/dev/null 2>&1 &
  SERVER_PID=$!
  sleep 0.5
fi

export TORVANE_POWER_DRYRUN=1
# The demo engines start from their first page on every start of this script.
"$BIN/torvane-cli" reset-engines --category 0:900 >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: harvesting the demo site headless (torvane-cli harvest --category 0:900)."
  "$BIN/torvane-cli" harvest --category 0:900
  exit 0
fi
"$BIN/torvane" "$@"
