#!/bin/sh
# The network floor of a harvest of the demo site: serves demo/site with torvane-demo-server on a
# free loopback port and fetches every list and detail page with plain parallel curl processes
# (10 at a time, each walking its share of the pages one connection after the other, as the
# harvest's fetch threads do), then reports pages per second. A harvest with 10 threads cannot
# fetch faster than this; the gap to it is what the harvest's own work costs.
#
# Usage: bench/fetch_floor.sh [-b BUILD_DIR] [-P PARALLEL] [-r ROUNDS]
#   BUILD_DIR defaults to build (relative to the source tree), PARALLEL to 10, ROUNDS to 5.
set -eu

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$SRC/build"
PARALLEL=10
ROUNDS=5
while getopts b:P:r: opt; do
    case $opt in
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    P) PARALLEL=$OPTARG ;;
    r) ROUNDS=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-P PARALLEL] [-r ROUNDS]" >&2; exit 2 ;;
    esac
done
SERVER="$BUILD/bin/torvane-demo-server"
SITE="$SRC/demo/site"
[ -x "$SERVER" ] || { echo "$0: $SERVER not built (cmake --build $BUILD --target torvane-demo-server)" >&2; exit 1; }
command -v curl >/dev/null || { echo "$0: curl is not installed (scripts/install-deps.sh)" >&2; exit 1; }

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

"$SERVER" --root "$SITE" --port 0 --workers 16 >"$WORK/port" 2>"$WORK/server.log" &
SERVER_PID=$!
i=0
while [ ! -s "$WORK/port" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$SERVER_PID" 2>/dev/null; then
        echo "$0: the demo server did not start:" >&2
        cat "$WORK/server.log" >&2
        exit 1
    fi
    sleep 0.05
done
PORT=$(head -n 1 "$WORK/port")

# Every list and detail page of the site, split into one curl configuration per parallel fetcher.
(cd "$SITE" && find . -name 'list_*.htm' -o -path '*/detail/*.htm') | sort |
    sed "s#^\./#http://127.0.0.1:$PORT/#" >"$WORK/urls"
PAGES=$(wc -l <"$WORK/urls")
BYTES=$(cd "$SITE" && find . \( -name 'list_*.htm' -o -path '*/detail/*.htm' \) -exec cat {} + | wc -c)
awk -v n="$PARALLEL" -v dir="$WORK" '{
    f = sprintf("%s/part%03d.cfg", dir, (NR - 1) % n)
    printf "url = \"%s\"\noutput = \"/dev/null\"\n", $0 > f
}' "$WORK/urls"

now() { date +%s.%N; }
echo "demo site: $PAGES pages ($BYTES bytes) on 127.0.0.1:$PORT, $PARALLEL parallel curl, $ROUNDS rounds"
best=""
total_time=0
r=1
while [ $r -le "$ROUNDS" ]; do
    start=$(now)
    ls "$WORK"/part*.cfg | xargs -P "$PARALLEL" -n 1 curl -s -w '%{http_code}\n' -K >"$WORK/codes"
    end=$(now)
    ok=$(grep -c '^200$' "$WORK/codes" || true)
    if [ "$ok" -ne "$PAGES" ]; then
        echo "$0: round $r fetched $ok of $PAGES pages with status 200" >&2
        exit 1
    fi
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    rate=$(awk -v p="$PAGES" -v s="$secs" 'BEGIN { printf "%.0f", p / s }')
    echo "round $r: $PAGES pages in ${secs}s = $rate pages/s"
    total_time=$(awk -v a="$total_time" -v s="$secs" 'BEGIN { print a + s }')
    if [ -z "$best" ] || [ "$rate" -gt "$best" ]; then best=$rate; fi
    r=$((r + 1))
done
mean=$(awk -v p="$PAGES" -v n="$ROUNDS" -v t="$total_time" 'BEGIN { printf "%.0f", p * n / t }')
RECORDS=$(wc -l <"$SRC/demo/expected.tsv")
records=$(awk -v m="$mean" -v r="$RECORDS" -v p="$PAGES" 'BEGIN { printf "%.0f", m * r / p }')
echo "floor: $mean pages/s mean, $best pages/s best"
echo "as records: the site holds $RECORDS records, so the floor is about $records records/s"
