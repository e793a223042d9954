#!/bin/sh
# Reused connections against a real web server: nginx on loopback serves a generated site of
# LIST_PAGES list pages with 20 company pages each (default 500: 10,000 records), over http and
# over https with a certificate made for the run. Reports
#  - the harvest (MaxThread THREADS, default 10) in records per second and the connections nginx
#    accepted for it;
#  - wrk over the same pages with keep-alive at the same concurrency, and the harvest's ratio to it;
#  - the harvest over https and the TLS handshakes it cost (one per connection; new or resumed).
# Needs nginx, wrk and openssl (Debian packages nginx-light or nginx, wrk, openssl) and the
# benchmark program build/bench/bench_harvest_nginx. Not run by the test suite.
#
# Usage: bench/harvest_keepalive.sh [-b BUILD_DIR] [-p LIST_PAGES] [-t THREADS] [-d WRK_SECONDS]
set -eu

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$SRC/build"
PAGES=500
THREADS=10
SECONDS_WRK=10
while getopts b:p:t:d: opt; do
    case $opt in
    b) BUILD=$(cd "$OPTARG" && pwd) ;;
    p) PAGES=$OPTARG ;;
    t) THREADS=$OPTARG ;;
    d) SECONDS_WRK=$OPTARG ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-p LIST_PAGES] [-t THREADS] [-d WRK_SECONDS]" >&2; exit 2 ;;
    esac
done
HARVEST="$BUILD/bench/bench_harvest_nginx"
[ -x "$HARVEST" ] || { echo "$0: $HARVEST is not built (cmake --build $BUILD --target bench_harvest_nginx)" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "$0: nginx is not installed (apt-get install nginx-light)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "$0: wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "$0: openssl is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
chmod 755 "$WORK" # nginx's workers read the site as an unprivileged user when started by root
NGINX_PID=""
cleanup() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The site: GBK pages like a directory's, list_N.htm linking cK.htm.
python3 - "$WORK/site" "$PAGES" <<'PY'
import os, sys
root, pages = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
filler = "业" * 400
for p in range(1, pages + 1):
    links = "".join('<li><a href="/c%d.htm">公司%d</a></li>\n' % (k, k) for k in range((p - 1) * 20, p * 20))
    with open(os.path.join(root, "list_%d.htm" % p), "wb") as f:
        f.write(("<html><head><meta charset=gbk></head><body><ul>\n%s</ul></body></html>" % links).encode("gbk"))
    for k in range((p - 1) * 20, p * 20):
        with open(os.path.join(root, "c%d.htm" % k), "wb") as f:
            f.write(("<html><head><meta charset=gbk></head><body><p>公司名称：某某有限公司%d</p>"
                     "<p>电话：0571-%d</p><p>%s</p></body></html>" % (k, 80000000 + k, filler)).encode("gbk"))
PY
(cd "$WORK/site" && ls) | sed 's#^#/#' >"$WORK/paths"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
HTTP_PORT=$(free_port)
HTTPS_PORT=$(free_port)
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
    default_type text/html;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    log_format conn '\$connection \$connection_requests \$ssl_session_reused';
    keepalive_requests 1000000;
    keepalive_timeout 60s;
    server {
        listen 127.0.0.1:$HTTP_PORT;
        root $WORK/site;
        access_log $WORK/nginx/http.log conn;
    }
    server {
        listen 127.0.0.1:$HTTPS_PORT ssl;
        root $WORK/site;
        ssl_certificate $WORK/cert.pem;
        ssl_certificate_key $WORK/key.pem;
        ssl_session_cache shared:bench:1m;
        access_log $WORK/nginx/https.log conn;
    }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx.conf" &
NGINX_PID=$!
i=0
until python3 -c "import socket; socket.create_connection(('127.0.0.1', $HTTP_PORT)).close()" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "$0: nginx did not start" >&2; cat "$WORK/nginx/error.log" >&2; exit 1; }
    sleep 0.05
done

connections() { awk '{ print $1 }' "$1" | sort -u | wc -l; }
requests() { wc -l <"$1"; }

echo "site: $PAGES list pages, $((PAGES * 20)) company pages; harvest MaxThread $THREADS (and one list worker)"

# 1. The harvest over http.
: >"$WORK/nginx/http.log"
H=$("$HARVEST" "http://127.0.0.1:$HTTP_PORT" "$PAGES" "$THREADS")
sleep 0.2
echo "harvest http:  $H; $(connections "$WORK/nginx/http.log") connections for $(requests "$WORK/nginx/http.log") requests"
HRATE=$(echo "$H" | sed -n 's/.* \([0-9]*\) records\/s.*/\1/p')

# 2. wrk with keep-alive, the same pages, the same concurrency.
cat >"$WORK/paths.lua" <<'LUA'
local paths, n = {}, 0
for line in io.lines(os.getenv("BENCH_PATHS")) do n = n + 1; paths[n] = line end
local i = 0
request = function()
    i = i % n + 1
    return wrk.format("GET", paths[i])
end
LUA
: >"$WORK/nginx/http.log"
W=$(BENCH_PATHS="$WORK/paths" wrk -t 2 -c "$THREADS" -d "${SECONDS_WRK}s" -s "$WORK/paths.lua" "http://127.0.0.1:$HTTP_PORT" 2>&1)
WRATE=$(echo "$W" | sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p')
echo "wrk keep-alive, $THREADS connections: $WRATE pages/s; $(connections "$WORK/nginx/http.log") connections"
awk -v h="$HRATE" -v w="$WRATE" 'BEGIN { printf "harvest / wrk: %.2f\n", h / w }'

# 3. The harvest over https: every connection costs one TLS handshake.
: >"$WORK/nginx/https.log"
S=$("$HARVEST" "https://127.0.0.1:$HTTPS_PORT" "$PAGES" "$THREADS" "$WORK/cert.pem")
sleep 0.2
HANDSHAKES=$(connections "$WORK/nginx/https.log")
RESUMED=$(awk '$2 == 1 && $3 == "r"' "$WORK/nginx/https.log" | wc -l)
echo "harvest https: $S; $HANDSHAKES TLS handshakes ($RESUMED resumed sessions) for $(requests "$WORK/nginx/https.log") requests"
