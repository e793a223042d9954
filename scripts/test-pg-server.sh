#!/bin/sh
# A PostgreSQL server for one test run on the team store: made in a temporary folder, listening
# on 127.0.0.1 only, trusting loopback logins. Started as the postgres system user when run as
# root (the server refuses to run as root).
#   scripts/test-pg-server.sh start DIR PORT   prints the administrator's connection string
#   scripts/test-pg-server.sh stop DIR
set -eu
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$BIN" ] || { echo "PostgreSQL is not installed (package postgresql)" >&2; exit 1; }
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
case "$1" in
start)
  DIR=$2 PORT=$3
  mkdir -p "$DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$DIR"
  as_pg "$BIN/initdb" -D "$DIR/data" -U postgres -E UTF8 --locale=C -A trust >/dev/null
  as_pg "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/log" -w \
    -o "-p $PORT -k $DIR -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start >/dev/null
  echo "postgresql://postgres@127.0.0.1:$PORT/postgres"
  ;;
stop)
  as_pg "$BIN/pg_ctl" -D "$2/data" -m immediate -w stop >/dev/null || true
  rm -rf "$2"
  ;;
esac
