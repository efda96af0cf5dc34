#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo site when the programs point at it, and opens
# Lumora. The demo site stops when Lumora ends. LUMORA_DEMO_SITE_PORT=N chooses the demo site's
# port (8936 by default) when that one is taken.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

setting() { grep -E "^$1:" build/CMakeCache.txt | cut -d= -f2; }
host=$(setting LUMORA_CATALOGUE_HOST)
port=$(setting LUMORA_DEMO_SITE_PORT)
wanted=${LUMORA_DEMO_SITE_PORT:-$port}
if ! [[ "$wanted" =~ ^[0-9]+$ ]] || [ "$wanted" -lt 1 ] || [ "$wanted" -gt 65535 ]; then
  echo "run.sh: LUMORA_DEMO_SITE_PORT must be a port number from 1 to 65535, not \"$wanted\"" >&2
  exit 2
fi
# A build aimed at the demo site follows the port asked for: the site's hosts with it.
if [ "$host" = "127.0.0.1:$port" ] && [ "$wanted" != "$port" ]; then
  hosts=()
  for name in CATALOGUE COVER TEXT DOWNLOAD UPDATE; do
    hosts+=("-DLUMORA_${name}_HOST=127.0.0.1:$wanted")
  done
  cmake -S . -B build -DLUMORA_DEMO_SITE_PORT="$wanted" "${hosts[@]}" > /dev/null
  host=127.0.0.1:$wanted
  port=$wanted
fi
cmake --build build -j2

bin=build/bin
site_pid=""
if [ "$host" = "127.0.0.1:$port" ]; then
  ./scripts/demo-port-free.sh "$port"
  ./build/tools/demo-site/lumora-demo-site --port "$port" &
  site_pid=$!
  trap '[ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true' EXIT
  # At most about five seconds for the site to answer, each try bounded.
  answered=""
  for _ in $(seq 25); do
    if ! kill -0 "$site_pid" 2>/dev/null; then
      break
    fi
    if curl -s --max-time 1 -o /dev/null "http://$host/shelfnote/banben"; then
      answered=yes
      break
    fi
    sleep 0.2
  done
  if [ -z "$answered" ]; then
    echo "run.sh: the demo site did not answer on port $port; choose another port with" \
         "LUMORA_DEMO_SITE_PORT=N ./run.sh" >&2
    exit 1
  fi
fi

# A desktop is needed; without one, run under a virtual display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec_prefix=(xvfb-run -a -s "-screen 0 1280x800x24")
else
  exec_prefix=()
fi
"${exec_prefix[@]}" "$bin/Lumora"
