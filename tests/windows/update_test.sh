#!/usr/bin/env bash
# The update path under Wine: Lumora-更新.exe replaces a running Lumora.exe with the signed
# program the demo site serves, and refuses one whose signature is missing or not the
# maintainer's, leaving Lumora.exe as it was. The programs run with the update automation
# (LUMORA_TEST_AUTOMATE), which clicks "更新" and answers the questions as the Linux end-to-end
# test has them answered; the site signs with this build's demo key, which the build trusts.
. "$(dirname "$0")/common.sh"

start_xvfb
key="$windows_build/demo-key/lumora-demo.key"
[ -f "$key" ] || { echo "no demo key in $windows_build/demo-key" >&2; exit 1; }

# The served programs: a new build (the same program with bytes after its end, which still
# starts) and the updater.
programs="$work/programs"
mkdir -p "$programs"
cp "$zip_folder/Lumora.exe" "$programs/Lumora"
printf '\nLumora build 1191\n' >> "$programs/Lumora"
cp "$zip_folder/Lumora-更新.exe" "$programs/Lumora-更新"

# run_updater RUN_DIR: the updater of RUN_DIR, automated, to its end; prints its exit status.
run_updater() {
  local status=0
  (cd "$work" && LUMORA_TEST_AUTOMATE="update@127.0.0.1:$site_port" \
    timeout 120 "$windows_build/wine-run" "$1/Lumora-更新.exe") > "$work/updater.log" 2>&1 ||
    status=$?
  echo "$status"
}

# start_running RUN_DIR: Lumora.exe of RUN_DIR started and showing its first window.
start_running() {
  (cd "$work" && exec "$windows_build/wine-run" "$1/Lumora.exe") > "$work/running.log" 2>&1 &
  running_pid=$!
  started_pids+=("$running_pid")
  local i
  for i in $(seq 150); do
    xdotool search --onlyvisible --class 'lumora.exe' > /dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "Lumora.exe showed no window within 30 s" >&2
  return 1
}

failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# ---- A signed program replaces the running Lumora.exe ---------------------------------------
run="$work/signed"
cp -r "$zip_folder" "$run"
start_demo_site --version 1191 --programs "$programs" --signing-key "$key"
signed_site_pid=${started_pids[-1]}
start_running "$run"
status=$(run_updater "$run")
# The updater starts the new build, which would find 1191 again: the site goes first.
kill "$signed_site_pid"
check "the updater ends with status 0 (was $status)" '[ "$status" = 0 ]'
check "Lumora.exe is the served build" 'cmp -s "$run/Lumora.exe" "$programs/Lumora"'
kill "$running_pid" 2> /dev/null || true
"$WINESERVER" -k 2> /dev/null || true
"$WINESERVER" -w 2> /dev/null || true
"$WINESERVER" -p > /dev/null 2>&1 < /dev/null || true

# ---- Unsigned or signed by a stranger: refused, Lumora.exe untouched ---------------------------
for kind in missing other-key; do
  run="$work/$kind"
  cp -r "$zip_folder" "$run"
  start_demo_site --version 1191 --programs "$programs" --signing-key "$key" --signature "$kind"
  status=$(run_updater "$run")
  kill "${started_pids[-1]}"
  check "signature $kind: the updater says it failed (status $status)" '[ "$status" = 1 ]'
  check "signature $kind: Lumora.exe is as it was" 'cmp -s "$run/Lumora.exe" "$zip_folder/Lumora.exe"'
  check "signature $kind: nothing left beside the programs" \
    '[ -z "$(cd "$run" && ls | grep -v -x -F -f <(cd "$zip_folder" && ls))" ]'
done
"$WINESERVER" -k 2> /dev/null || true
exit $((failures > 0))
