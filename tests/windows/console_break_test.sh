#!/usr/bin/env bash
# Ctrl+C and Ctrl+Break as the console gives them to lumora-harvest.exe under Wine in the middle
# of a harvest (console_break.exe makes the console event once the first novel is stored; the
# demo site answers slowly, so the run is still going). The run ends with 130 for Ctrl+C, also
# for a double press, and 143 for Ctrl+Break, says its summary once, and leaves only whole
# novels in the library (interrupted_run.py).
#
# Wine 8 delivers Ctrl+C but not Ctrl+Break: its GenerateConsoleCtrlEvent fails for
# CTRL_BREAK_EVENT with error 6 (its console server implements Ctrl+C only), and it sends no
# CTRL_CLOSE_EVENT when a console goes away. That case is then said to be untested, not passed;
# under a Wine that delivers it, it is checked as the others.
. "$(dirname "$0")/common.sh"

console_break="$windows_build/tests/windows/console_break.exe"
[ -x "$console_break" ] || { echo "no $console_break" >&2; exit 1; }
# About a second per novel: a page of novels takes far longer than the wait for the first one.
start_demo_site --latency 200 --fault archive:slow,chunk=4096,delay=100

failed=0
for event in ctrl-c ctrl-c-twice ctrl-break; do
  case $event in
    ctrl-c*) expected=130 ;;
    *) expected=143 ;;
  esac
  run="$work/$event"
  mkdir -p "$run"
  status=0
  (cd "$run" && timeout 300 "$windows_build/wine-run" "$console_break" "$event" \
    "$(windows_path "$run/out.json")" '"result":"stored"' "$(windows_path "$run/out.json")" \
    "$(windows_path "$run/err.txt")" "$zip_folder/lumora-harvest.exe" \
    --site "127.0.0.1:$site_port" --category 1 --pages 2 --json --library library) \
    > "$run/console_break.log" 2>&1 < /dev/null || status=$?
  if [ "$event" = ctrl-break ] && [ "$status" -eq 203 ] &&
    grep -qE 'GenerateConsoleCtrlEvent\(CTRL_BREAK_EVENT\) failed with error 6.?$' \
      "$run/console_break.log"; then
    echo "$event: NOT TESTED: this Wine does not deliver Ctrl+Break to a console program:"
    tr -d '\r' < "$run/console_break.log"
    continue
  fi
  if [ "$status" -ne "$expected" ]; then
    echo "$event: lumora-harvest.exe ended with $status, not $expected"
    cat "$run/console_break.log"
    tail -n 5 "$run/err.txt" 2> /dev/null || true
    failed=1
    continue
  fi
  if ! python3 "$here/tests/windows/interrupted_run.py" "$expected" "$run/out.json" \
    "$run/err.txt" "$run/library" "$(windows_path "$run/library")"; then
    echo "$event: the run's output or library is not as an interrupted run leaves them"
    failed=1
    continue
  fi
  # The archives that were stored are whole, as the Linux program reads them.
  if ! "$linux_build/bin/lumora-harvest" --check --library "$run/library" > "$run/check.txt" 2>&1; then
    echo "$event: the library's archives are not whole:"
    cat "$run/check.txt"
    failed=1
    continue
  fi
  echo "$event: ended with $status; $(tail -n 1 "$run/out.json")"
done
exit "$failed"
