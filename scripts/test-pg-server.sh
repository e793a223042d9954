#!/bin/sh
# A PostgreSQL server for tests and benchmarks: made in a folder of its own, listening on
# 127.0.0.1 only, trusting loopback logins except those of the role "secure" (which needs its
# password). Run as the postgres system user when started by root (the server refuses to run as
# root). test.sh, the tests' and the benchmarks' own servers all start it here.
#   scripts/test-pg-server.sh start DIR PORT   prints the administrator's connection string
#   scripts/test-pg-server.sh restart DIR [SECONDS]   with SECONDS: down that long in between
#   scripts/test-pg-server.sh stop DIR         stops it and removes DIR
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
  printf 'local all all trust\nhost all secure 127.0.0.1/32 scram-sha-256\nhost all all 127.0.0.1/32 trust\n' \
    | as_pg tee "$DIR/data/pg_hba.conf" >/dev/null
  OPTIONS="-p $PORT -k $DIR -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300"
  echo "$OPTIONS" | as_pg tee "$DIR/options" >/dev/null
  as_pg "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/log" -w -o "$OPTIONS" start >/dev/null
  echo "postgresql://postgres@127.0.0.1:$PORT/postgres"
  ;;
restart)
  if [ -n "${3:-}" ]; then
    as_pg "$BIN/pg_ctl" -D "$2/data" -m fast -w stop >/dev/null
    sleep "$3"
    as_pg "$BIN/pg_ctl" -D "$2/data" -l "$2/log" -w -o "$(cat "$2/options")" start >/dev/null
  else
    as_pg "$BIN/pg_ctl" -D "$2/data" -m fast -w restart >/dev/null
  fi
  ;;
stop)
  as_pg "$BIN/pg_ctl" -D "$2/data" -m immediate -w stop >/dev/null || true
  rm -rf "$2"
  ;;
esac
