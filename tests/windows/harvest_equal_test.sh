#!/usr/bin/env bash
# lumora-harvest.exe under Wine and the Linux lumora-harvest harvest the same pages of the demo
# site; the two libraries must be equal file for file and byte for byte. A record that holds the
# run directory is compared with the run directory's two spellings put aside.
. "$(dirname "$0")/common.sh"

start_demo_site
mkdir -p "$work/linux" "$work/windows"
# One finished category, two listing pages, as a reader would start it.
args=(--site "127.0.0.1:$site_port" --category 1 --pages 2 --quiet)

(cd "$work/linux" && "$linux_build/bin/lumora-harvest" "${args[@]}" --library run) ||
  { echo "the Linux harvest failed" >&2; exit 1; }
(cd "$work/windows" && "$windows_build/wine-run" "$zip_folder/lumora-harvest.exe" "${args[@]}" \
  --library run) || { echo "the harvest under Wine failed" >&2; exit 1; }

python3 "$here/tests/windows/compare_libraries.py" "$work/linux/run" "$work/windows/run" \
  "$work/linux/run" "$(windows_path "$work/windows/run")" "$(windows_path "$work/windows/run" | tr '\\' /)"
