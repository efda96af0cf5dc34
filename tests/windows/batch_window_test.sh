#!/usr/bin/env bash
# Lumora.exe from the zip under Wine on a virtual screen, driven by X input events as a person
# would: the mode chooser opens, "进入群采版" leads to the main window, "采集" harvests one listing
# page of the demo site to its summary ("信息："), whose OK leads to the library browser. The
# screens are saved in the work folder (and, with LUMORA_SCREENSHOT_DIR, there), so that one can
# look at the Chinese text as Wine draws it.
. "$(dirname "$0")/common.sh"

start_demo_site
start_xvfb
run="$work/Lumora"
cp -r "$zip_folder" "$run"
printf '[site]\nhosts = 127.0.0.1:%s\n' "$site_port" > "$run/site.ini"
shots="$work/screens"
mkdir -p "$shots"

# wait_window NAME SECONDS: the id of the visible window with that title.
wait_window() {
  local i id
  for i in $(seq $(($2 * 5))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  echo "no window \"$1\" within $2 s" >&2
  import -window root "$shots/failed.png" 2> /dev/null || true
  return 1
}

# click WINDOW X Y: a click at the point of the window's client area (Wine draws no frame here).
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

screen() {
  sleep 1
  import -window root "$shots/$1.png"
}

(cd "$work" && exec "$windows_build/wine-run" "$run/Lumora.exe") > "$work/lumora.log" 2>&1 &
started_pids+=($!)

# The mode chooser: a window of the program without a title.
chooser=""
for i in $(seq 150); do
  chooser=$(xdotool search --onlyvisible --class 'lumora.exe' 2> /dev/null | head -n 1 || true)
  [ -n "$chooser" ] && break
  sleep 0.2
done
[ -n "$chooser" ] || { echo "no window of Lumora.exe within 30 s" >&2; cat "$work/lumora.log" >&2; exit 1; }
screen mode-chooser
# "进入群采版": the button at (32, 10) to (132, 60).
click "$chooser" 82 35

main=$(wait_window "Lumora     BY:Tamber" 30)
screen main-window
# "采集" at (208, 64) to (264, 96) harvests the chosen category's first listing page.
click "$main" 236 80

screen progress-window
summary=$(wait_window "信息：" 300)
screen summary
xdotool key --window "$summary" Return
browser=$(wait_window "Lumora-搜小说 -BY：Tamber" 30)
screen library-browser

# The harvest wrote its library beside the program.
found=$(find "$run" -newer "$run/site.ini" -type f \( -name '*.txt' -o -name '*.rar' \) | wc -l)
echo "files harvested: $found"
[ "$found" -gt 0 ] || { echo "the harvest wrote no novel" >&2; exit 1; }

if [ -n "${LUMORA_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$LUMORA_SCREENSHOT_DIR"
  cp "$shots"/*.png "$LUMORA_SCREENSHOT_DIR/"
fi
echo "windows seen: mode chooser $chooser, main $main, summary $summary, library browser $browser"
