#!/bin/sh
# Starts Lumora from this folder, which also holds the library it harvests. Needs Qt 6, libcurl
# and a Chinese font from the system (Debian 12: see README.md).
here=$(dirname "$(readlink -f "$0")")
missing=$(ldd "$here/Lumora" 2>/dev/null | grep 'not found')
if [ -n "$missing" ]; then
  echo "Lumora needs these libraries:" >&2
  echo "$missing" >&2
  echo "On Debian 12: sudo apt-get install libqt6widgets6 qt6-image-formats-plugins libcurl4 fonts-wqy-microhei" >&2
  exit 1
fi
exec "$here/Lumora" "$@"
