#!/bin/sh
# Peak memory (maximum resident set, kB) of lumora-harvest harvesting one listing page from the
# demo site when every archive is SIZE bytes.
#
#   bench/peak_rss.sh [SIZE] [TRANSFERS] [PORT]     (defaults 300000000, 4, 18500)
#
# Run from the repository with a built tree in build/ (or BUILD=dir).
set -eu
size=${1:-300000000}
transfers=${2:-4}
port=${3:-18500}
build=${BUILD:-build}
library=$(mktemp -d)
"$build/tools/demo-site/lumora-demo-site" --port "$port" --archive-size "$size" >/dev/null &
site=$!
trap 'kill "$site" 2>/dev/null; rm -rf "$library"' EXIT
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/shelfnote/banben" && break
    sleep 0.2
done
/usr/bin/time -f "peak_rss_kb=%M wall_s=%e" "$build/bin/lumora-harvest" --site "127.0.0.1:$port" \
    --library "$library" --category 1 --pages 1 --transfers "$transfers" --quiet
echo "archives: $(find "$library" -name '*.rar' | wc -l) of $size bytes" \
    "($(du -sm "$library" | cut -f1) MB in the library)"
