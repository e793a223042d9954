#!/bin/sh
# Builds everything and runs every test (windows under the offscreen platform) twice: once with
# the program directories' data in the two database files, once in team stores on a PostgreSQL
# server of the run's own.
set -eu
cd "$(dirname "$0")"
sh scripts/install-deps.sh --test
sh scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${JOBS:-2}"

PGDIR=$(mktemp -d /tmp/torvane-test-pg.XXXXXX)
trap 'sh ../scripts/test-pg-server.sh stop "$PGDIR"' EXIT
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
ADMIN=$(sh ../scripts/test-pg-server.sh start "$PGDIR" "$PORT")
echo "Running the tests again on team stores ($ADMIN)"
TORVANE_TEST_STORE=team TORVANE_TEST_PG_ADMIN="$ADMIN" QT_QPA_PLATFORM=offscreen \
  ctest --output-on-failure -j "${JOBS:-2}"
