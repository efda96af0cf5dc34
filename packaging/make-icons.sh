#!/usr/bin/env bash
# Makes the menu icon at the hicolor sizes from the main window's logo: the end of the banner that
# holds the word "Lumora" and its subtitle, its contrast raised, squared with the banner's own
# background.
# Usage: make-icons.sh LOGO.jpg OUTPUT_DIR  (writes OUTPUT_DIR/<size>/lumora.png)
set -euo pipefail
logo=$1
out=$2
convert=/usr/bin/convert  # another convert may come first on PATH

word=$(mktemp --suffix=.png)
trap 'rm -f "$word"' EXIT
"$convert" "$logo" -crop 114x100+146+0 +repage -level 40%,95% "$word"
background=$("$convert" "$word" -format '%[pixel:p{0,99}]' info:)
for size in 48 64 128 256; do
  mkdir -p "$out/$size"
  "$convert" "$word" -background "$background" -gravity center -extent 114x114 \
    -resize "${size}x${size}" -strip "$out/$size/lumora.png"
done
