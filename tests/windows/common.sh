# Sourced by the end-to-end tests under Wine (run by scripts/build-windows.sh --test, which sets
# LUMORA_LINUX_BUILD and LUMORA_WINDOWS_BUILD). Each test works in a temporary folder of its own
# and ends what it started.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
linux_build=${LUMORA_LINUX_BUILD:-$here/build}
windows_build=${LUMORA_WINDOWS_BUILD:-$here/build-windows}
# shellcheck source=scripts/windows-env.sh
. "$here/scripts/windows-env.sh" "$("$here/scripts/windows-toolchain.sh" --print-prefix)" \
  "$windows_build"
windows_wine_prefix
# The unpacked zip: the programs as a reader gets them.
zip_folder=$(find "$windows_build/zip" -mindepth 1 -maxdepth 1 -type d -name 'Lumora-*' | head -n 1)
[ -n "$zip_folder" ] || { echo "no unpacked zip in $windows_build/zip" >&2; exit 1; }

work=$(mktemp -d /tmp/lumora-wine-test.XXXXXX)
started_pids=()
cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_demo_site ARG...: the Linux demo site on a free port of 127.0.0.1; sets site_port.
start_demo_site() {
  local log="$work/demo-site.$RANDOM.log"
  "$linux_build/tools/demo-site/lumora-demo-site" --port 0 "$@" > "$log" 2>&1 &
  started_pids+=($!)
  local i
  for i in $(seq 100); do
    site_port=$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log")
    [ -n "$site_port" ] && return 0
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}

# start_xvfb: a virtual screen on a free display number; sets DISPLAY.
start_xvfb() {
  local fd_file="$work/display.$RANDOM"
  Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3> "$fd_file" 2> /dev/null &
  started_pids+=($!)
  local i
  for i in $(seq 100); do
    if [ -s "$fd_file" ]; then
      export DISPLAY=":$(head -n 1 "$fd_file")"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# windows_path PATH: the path as Windows programs under Wine see it.
windows_path() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}
