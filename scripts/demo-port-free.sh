#!/usr/bin/env bash
# Whether the demo site may take its port on 127.0.0.1: exits 0 when nothing listens there, else
# says which port is taken and how to choose another, and exits 1. The check ends within about
# two seconds, whatever the program on the port does (one that accepts and never answers too).
# Usage: scripts/demo-port-free.sh PORT
set -u
port=$1
if timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
  cat >&2 <<MESSAGE
run.sh: port $port on 127.0.0.1, the demo site's port, is taken by another program, so the demo
site cannot start there, and Lumora is not opened against a server that may not be the demo site.
Stop that program, or choose another port for the demo site and the programs, for example:
  LUMORA_DEMO_SITE_PORT=$((port + 1)) ./run.sh
MESSAGE
  exit 1
fi
exit 0
