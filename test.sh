#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. LUMORA_WARNINGS_AS_ERRORS=ON
# (as CI sets it) makes every compiler warning fail the build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${LUMORA_WARNINGS_AS_ERRORS:-OFF}" > /dev/null
cmake --build build -j2
cd build
ctest --output-on-failure -j2 --timeout 600
