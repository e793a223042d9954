#!/bin/sh
# A headless harvest of the whole demo site (3 engines, 504 pages, 581 records) with the
# harvest's default settings (MaxThread 10), in a scratch program directory: reports records per
# second, pages per second and the peak memory of torvane-cli. Compare with bench/fetch_floor.sh,
# the same pages fetched by plain parallel curl.
#
# Usage: bench/harvest_demo.sh [-b BUILD_DIR] [-r ROUNDS]
set -eu

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$SRC/build"
ROUNDS=3
while getopts b:r: opt; do
    case $opt in
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    r) ROUNDS=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-r ROUNDS]" >&2; exit 2 ;;
    esac
done
for f in "$BUILD/bin/torvane-cli" "$BUILD/bin/torvane-demo-server" "$BUILD/tools/torvane-mkdb"; do
    [ -x "$f" ] || { echo "$0: $f is not built" >&2; exit 1; }
done

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The demo engines address the site on 127.0.0.1:18080.
"$BUILD/bin/torvane-demo-server" --root "$SRC/demo/site" --port 18080 >"$WORK/port" 2>"$WORK/server.log" &
SERVER_PID=$!
i=0
while [ ! -s "$WORK/port" ]; do
    i=$((i + 1))
    [ $i -gt 50 ] && { echo "$0: the demo server did not start (port 18080 busy?)" >&2; cat "$WORK/server.log" >&2; exit 1; }
    sleep 0.1
done

# A scratch program directory: its own copy of the CLI and freshly seeded databases.
cp "$BUILD/bin/torvane-cli" "$WORK/"
"$BUILD/tools/torvane-mkdb" --program-dir "$WORK" --data-dir "$SRC/data" >/dev/null

peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

r=1
while [ $r -le "$ROUNDS" ]; do
    "$WORK/torvane-cli" reset-engines --category 0:900 >/dev/null
    start=$(date +%s.%N)
    "$WORK/torvane-cli" harvest --category 0:900 >"$WORK/summary" 2>"$WORK/progress" &
    pid=$!
    peak=0
    while kill -0 $pid 2>/dev/null; do
        p=$(peak_kb $pid); [ -n "$p" ] && [ "$p" -gt "$peak" ] && peak=$p
        sleep 0.02
    done
    wait $pid
    end=$(date +%s.%N)
    records=$(sed -n 's/^saved \([0-9]*\) records.*/\1/p' "$WORK/summary")
    pages=$(sed -n 's/.*fetched \([0-9]*\) pages.*/\1/p' "$WORK/summary")
    awk -v s="$start" -v e="$end" -v rec="$records" -v pg="$pages" -v pk="$peak" -v r="$r" 'BEGIN {
        t = e - s; printf "round %d: %d records, %d pages in %.2f s: %.0f records/s, %.0f pages/s, peak memory %.1f MB\n",
        r, rec, pg, t, rec / t, pg / t, pk / 1024 }'
    r=$((r + 1))
done
