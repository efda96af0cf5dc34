#!/usr/bin/env bash
# Cross-builds the Windows edition and makes build-windows/Lumora-<version>-windows-x64.zip: the
# three programs and the terminal harvest, the DLLs and Qt plugins they load, Qt's Chinese
# translations, a commented site.ini, LICENSE and the licence texts of every library inside.
#
# Usage: scripts/build-windows.sh [--test]
#   --test  also runs the tests under Wine: the cross-built test programs through ctest, then the
#           end-to-end tests of tests/windows/ (harvest equal to Linux's, the windows under Xvfb,
#           the update path, Ctrl+C and Ctrl+Break in a harvest). They need the Linux build
#           (./test.sh makes it; built here if missing).
# The libraries come from scripts/windows-toolchain.sh (its cache, or built when missing).
# LUMORA_WARNINGS_AS_ERRORS=ON makes every compiler warning fail the build, as in CI.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

run_tests=0
for arg in "$@"; do
  case $arg in
    --test) run_tests=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

prefix=$(scripts/windows-toolchain.sh)
build=${LUMORA_WINDOWS_BUILD:-$here/build-windows}
mkdir -p "$build"
# shellcheck source=scripts/windows-env.sh
. scripts/windows-env.sh "$prefix" "$build"

# ---- Build ----
# -O2 as the Linux build has it: GCC 12's -O3 warns of overlaps in std::string that cannot be.------------------------------------------------------------------------------
echo "== cross build in $build (libraries from $prefix)"
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/windows-x64.cmake" -DLUMORA_WIN64_PREFIX="$prefix" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run" -DLUMORA_WITH_QT=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${LUMORA_WARNINGS_AS_ERRORS:-OFF}" \
  $(command -v ccache > /dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache) > "$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)"

# ---- The zip --------------------------------------------------------------------------------
scripts/windows-zip.sh "$prefix" "$build"

[ "$run_tests" -eq 1 ] || exit 0

# ---- Tests under Wine -----------------------------------------------------------------------
windows_wine_prefix
trap 'windows_wine_stop' EXIT
echo "== cross-built tests under Wine (ctest)"
# A test program that Wine fails to start under load (no output, a few milliseconds) is started
# once more; a test that fails on its own merits fails both times.
(cd "$build" && ctest --output-on-failure -j2 --timeout 600 --repeat until-pass:2)

echo "== end-to-end tests under Wine"
# The Linux programs the end-to-end tests compare with and serve from.
linux_build=${LUMORA_LINUX_BUILD:-$here/build}
if [ ! -x "$linux_build/tools/demo-site/lumora-demo-site" ] || [ ! -x "$linux_build/bin/lumora-harvest" ]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$linux_build" -j"$(nproc)" --target lumora-demo-site lumora-harvest
fi
export LUMORA_LINUX_BUILD="$linux_build" LUMORA_WINDOWS_BUILD="$build"
failed=0
for t in tests/windows/*_test.sh; do
  echo "-- $t"
  if "$t"; then echo "-- passed: $t"; else echo "-- FAILED: $t"; failed=1; fi
done
exit "$failed"
