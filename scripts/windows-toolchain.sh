#!/usr/bin/env bash
# Builds the Windows (x86_64-w64-mingw32) libraries the Windows edition links against, from
# Debian's own packages: mingw-w64 and zlib as binary packages, Qt 6 qtbase, libarchive (with
# xz-utils' liblzma), libsodium and curl (Schannel) from Debian's source packages, GoogleTest
# from /usr/src/googletest (libgtest-dev).
#
# Everything lands in a cache folder named after the recipes, reused afterwards:
#   ${LUMORA_CACHE:-~/.cache/lumora}/win64-<hash>      the merged prefix the build uses
#   ${LUMORA_CACHE:-~/.cache/lumora}/stages/<stage>-<hash>   one folder per stage
# A stage's hash covers its own recipe (the shell function that builds it), the helpers it
# calls and the CMake toolchain file, so editing one stage rebuilds that stage only, while the
# merged prefix's hash changes whenever any recipe does. Each stage records its wall and CPU time
# in <stage folder>/times.
#
# Usage: scripts/windows-toolchain.sh [--stage libs|qt|licences] [--print-prefix] [--print-stages] [--no-install]
#   --stage S       builds that one stage only and prints its prefix (stages may run side by side)
#   --print-prefix  prints the merged prefix's path without building anything
#   --print-stages  prints each stage's folder without building anything
#   --no-install    skips the apt-get install of the Debian packages
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
script="$here/scripts/windows-toolchain.sh"
toolchain_file="$here/cmake/windows-x64.cmake"
cache=${LUMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumora}
target=x86_64-w64-mingw32
jobs=${LUMORA_JOBS:-$(nproc)}

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools libz-mingw-w64-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgtest-dev libgmock-dev
  cmake ninja-build pkg-config perl python3 autoconf automake libtool dpkg-dev time
  wine wine64 xvfb xauth xdotool imagemagick locales fonts-noto-cjk zip unzip
)

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    if DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"; then
      return 0
    fi
    echo "apt-get install failed (dpkg lock held?); retrying in 20 s" >&2
    sleep 20
  done
  return 1
}

# ---- Source packages, fetched through a deb-src list of our own ---------------------------------

# The machine's deb lines for Debian itself, turned into deb-src lines in a file of our own.
write_source_list() {
  local list=$1 f
  : > "$list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'debian.org\|debian-archive' "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >> "$list.sources"
    echo >> "$list.sources"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb [^#]*debian' /etc/apt/sources.list | grep -v cdrom | sed 's/^deb /deb-src /' >> "$list" || true
  fi
}

# fetch_source PACKAGE DEST: unpacks Debian's source package (its patches applied) into DEST.
fetch_source() {
  local pkg=$1 dest=$2
  local apt_dir="$cache/apt"
  mkdir -p "$apt_dir/lists/partial" "$cache/src"
  (
    flock 9
    if [ ! -f "$apt_dir/updated" ]; then
      write_source_list "$apt_dir/deb-src"
      local opts=(-o Dir::Etc::SourceList="$apt_dir/deb-src" -o Dir::Etc::SourceParts=/dev/null)
      if [ -s "$apt_dir/deb-src.sources" ]; then
        mkdir -p "$apt_dir/parts"
        cp "$apt_dir/deb-src.sources" "$apt_dir/parts/debian-src.sources"
        opts=(-o Dir::Etc::SourceList="$apt_dir/deb-src" -o Dir::Etc::SourceParts="$apt_dir/parts")
      fi
      apt-get "${opts[@]}" -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root \
        -qq update
      printf '%s\n' "${opts[@]}" > "$apt_dir/options"
      touch "$apt_dir/updated"
    fi
    if ! ls "$cache/src/$pkg"_*.dsc > /dev/null 2>&1; then
      local opts=()
      mapfile -t opts < "$apt_dir/options"
      (cd "$cache/src" && apt-get "${opts[@]}" -o Dir::State::Lists="$apt_dir/lists" \
        -o APT::Sandbox::User=root -qq source --download-only "$pkg")
    fi
  ) 9> "$cache/apt.lock"
  local dsc
  dsc=$(ls "$cache/src/$pkg"_*.dsc | tail -n 1)
  rm -rf "$dest"
  dpkg-source --no-check -x "$dsc" "$dest" > /dev/null
  basename "$dsc" .dsc >> "$prefix/SOURCES"
}

# ---- Helpers the stages call --------------------------------------------------------------------

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DLUMORA_WIN64_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}

# ---- Stage: the small libraries -----------------------------------------------------------------

stage_libs() {
  local src="$work/src"
  mkdir -p "$src"
  # The programs link the C libraries statically: no DLLs of theirs to ship.
  local zlib=/usr/$target/lib/libz.a

  # A stage that failed half-way resumes in its work folder: sources unpacked and built before
  # are kept.
  fetch_once() {
    if [ -d "$2" ]; then
      basename "$(ls "$cache/src/$1"_*.dsc | tail -n 1)" .dsc >> "$prefix/SOURCES"
    else
      fetch_source "$1" "$2"
    fi
  }

  fetch_once xz-utils "$src/xz"
  (
    cd "$src/xz"
    [ -x configure ] || autoreconf -fi > /dev/null 2>&1
    mkdir -p "$work/xz"
    cd "$work/xz"
    [ -f Makefile ] || "$src/xz/configure" --host=$target --disable-shared --enable-static \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
      --disable-scripts --disable-doc --disable-nls CC=$target-gcc-posix > /dev/null
    make -j"$jobs" -C src/liblzma > /dev/null
    make -C src/liblzma install prefix="$prefix" > /dev/null
  )

  fetch_once libarchive "$src/libarchive"
  # ZLIB_WINAPI is pre-seeded: CMake 3.25 crashes in that try_run when cross-compiling.
  cmake_cross -S "$src/libarchive" -B "$work/libarchive" \
    -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/$target/include \
    -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="$zlib" \
    -DENABLE_ZLIB=ON -DENABLE_LZMA=ON -DLIBLZMA_INCLUDE_DIR="$prefix/include" \
    -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" -DLIBLZMA_HAS_AUTO_DECODER=ON \
    -DLIBLZMA_HAS_EASY_ENCODER=ON -DLIBLZMA_HAS_LZMA_PRESET=ON -DCMAKE_C_FLAGS=-DLZMA_API_STATIC \
    -DENABLE_CNG=ON -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
    -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
    -DENABLE_XATTR=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DENABLE_INSTALL=OFF > /dev/null
  cmake --build "$work/libarchive" -j"$jobs" --target archive_static
  install -D -m 644 "$work/libarchive/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  install -m 644 "$src/libarchive/libarchive/archive.h" \
    "$src/libarchive/libarchive/archive_entry.h" "$prefix/include/"
  install -D -m 644 "$src/libarchive/COPYING" "$prefix/licenses/libarchive/COPYING"
  install -D -m 644 "$src/xz/COPYING" "$prefix/licenses/xz-utils/COPYING"

  fetch_once libsodium "$src/libsodium"
  (
    cd "$src/libsodium"
    [ -x configure ] || autoreconf -fi > /dev/null 2>&1
    mkdir -p "$work/libsodium"
    cd "$work/libsodium"
    [ -f Makefile ] || "$src/libsodium/configure" --host=$target --disable-shared \
      --enable-static --disable-pie CC=$target-gcc-posix > /dev/null
    make -j"$jobs" > /dev/null
    make install prefix="$prefix" > /dev/null
  )
  install -D -m 644 "$src/libsodium/LICENSE" "$prefix/licenses/libsodium/LICENSE"

  fetch_once curl "$src/curl"
  cmake_cross -S "$src/curl" -B "$work/curl" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DUSE_WIN32_IDN=ON -DENABLE_UNICODE=ON \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/$target/include \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON > /dev/null
  cmake --build "$work/curl" -j"$jobs"
  cmake --install "$work/curl" > /dev/null
  install -D -m 644 "$src/curl/COPYING" "$prefix/licenses/curl/COPYING"

  # GoogleTest and cpp-httplib (its header-only form) for the cross-built tests; never shipped.
  cmake_cross -S /usr/src/googletest -B "$work/googletest" -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF > /dev/null
  cmake --build "$work/googletest" -j"$jobs"
  cmake --install "$work/googletest" > /dev/null
  fetch_once cpp-httplib "$src/cpp-httplib"
  install -m 644 "$src/cpp-httplib/httplib.h" "$prefix/include/"
  # CLI11 is header-only: the host's copy serves.
  cp -r /usr/include/CLI "$prefix/include/"
  install -D -m 644 /usr/share/cmake/CLI11/CLI11Config.cmake \
    /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake -t "$prefix/share/cmake/CLI11"

  # pkg-config files for static linking: everything a user of each library needs, in Libs.
  local pc="$prefix/lib/pkgconfig"
  mkdir -p "$pc"
  rm -f "$pc"/*.pc
  write_pc libarchive "$(sed -n 's/^#define ARCHIVE_VERSION_ONLY_STRING "\(.*\)"/\1/p' \
    "$src/libarchive/libarchive/archive.h")" "-DLIBARCHIVE_STATIC" "-larchive -llzma -lz -lbcrypt"
  write_pc libsodium "$(sed -n 's/^Version: //p' "$work/libsodium/libsodium.pc")" \
    "-DSODIUM_STATIC" "-lsodium"
  write_pc libcurl "$(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"/\1/p' \
    "$src/curl/include/curl/curlver.h")" "-DCURL_STATICLIB" \
    "-lcurl -lz -lws2_32 -lcrypt32 -lsecur32 -lbcrypt -lnormaliz -ladvapi32"
  write_pc cpp-httplib 0 "" "-lws2_32 -lcrypt32"
}

# write_pc NAME VERSION CFLAGS LIBS
write_pc() {
  cat > "$prefix/lib/pkgconfig/$1.pc" << PC
prefix=$prefix
Name: $1
Description: $1 for $target, static
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
PC
}

# ---- Stage: Qt 6 qtbase as DLLs -----------------------------------------------------------------

stage_qt() {
  local src="$work/qtbase"
  fetch_source qt6-base "$src"
  mkdir -p "$work/build"
  cd "$work/build"
  # Only what the programs use: Core, Gui, Widgets, the windows platform plugin, the Vista style
  # and the image plugins. Debian's +dfsg source lacks wintab (tabletevent off); without direct2d
  # the DirectWrite 3 font database must go too.
  "$src/configure" -prefix "$prefix" -release -opensource -confirm-license -qt-host-path /usr \
    -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -no-zstd -no-vulkan \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-testlib \
    -no-feature-concurrent -no-feature-xml -no-feature-direct2d -no-feature-directwrite3 \
    -no-feature-tabletevent -no-feature-androiddeployqt -- \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake > "$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log"; return 1; }
  cmake --build . --parallel "$jobs"
  cmake --install . > /dev/null
  mkdir -p "$prefix/licenses/qtbase"
  cp -r "$src"/LICENSES/. "$prefix/licenses/qtbase/" 2> /dev/null || true
  cp "$src"/debian/copyright "$prefix/licenses/qtbase/debian-copyright"
}

# ---- Stage: the licence texts of what Qt carries inside (its 3rdparty code) ----------------------

stage_licences() {
  local src="$work/qtbase" f
  fetch_source qt6-base "$src"
  cd "$src"
  mkdir -p "$prefix/licenses/qtbase"
  find src/3rdparty \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -iname '*.LICENSE' \
    -o -name qt_attribution.json \) -type f | while read -r f; do
    install -D -m 644 "$f" "$prefix/licenses/qtbase/$f"
  done
}

# ---- Stage bookkeeping ---------------------------------------------------------------------------

common_recipe() {
  cat "$toolchain_file"
  declare -f fetch_source write_source_list cmake_cross write_pc
  echo "$target"
}

stage_hash() {
  { common_recipe; declare -f "stage_$1"; } | sha256sum | cut -c1-12
}

stage_dir() { echo "$cache/stages/$1-$(stage_hash "$1")"; }

# run_stage NAME: builds stage NAME unless its folder is complete; prints nothing on stdout.
run_stage() {
  local name=$1 dir
  dir=$(stage_dir "$name")
  [ -f "$dir/complete" ] && return 0
  mkdir -p "$cache/stages"
  exec 8> "$dir.lock"
  flock 8
  if [ -f "$dir/complete" ]; then exec 8>&-; return 0; fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # The work folder of a stage that failed is kept: the stage resumes there.
  local prefix="$dir/prefix" work="$cache/work/$name"
  mkdir -p "$prefix" "$work"
  echo "== building stage $name into $dir" >&2
  local start=$SECONDS before after
  times > "$work/times.before"
  ( stage_"$name" ) >&2
  times > "$work/times.after"
  before=$(cpu_seconds < "$work/times.before")
  after=$(cpu_seconds < "$work/times.after")
  printf 'stage %s: wall %d s, cpu %s s (user+sys of its processes)\n' "$name" \
    $((SECONDS - start)) "$(awk "BEGIN { print $after - $before }")" | tee "$dir/times" >&2
  rm -rf "$work"
  touch "$dir/complete"
  exec 8>&-
}

# The children's user+sys CPU seconds from the output of `times`.
cpu_seconds() {
  tail -n 1 | awk '{
    split($1, u, "m"); split($2, s, "m");
    sub("s", "", u[2]); sub("s", "", s[2]);
    printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

stages="libs qt licences"

merged_prefix() {
  local key
  key=$({ for stage in $stages; do stage_hash "$stage"; done; declare -f merge_stages; } |
    sha256sum | cut -c1-12)
  echo "$cache/win64-$key"
}

# merge_stages DIR: builds the missing stages and merges their prefixes into DIR.
merge_stages() {
  local final=$1 stage pid failed=0
  # The stages side by side: libs is mostly configure scripts that run one after another, qt a
  # build that keeps both cores busy, so together they take little more than qt alone. Each
  # stage has its own lock, work folder and prefix; the source downloads take turns.
  local pids=()
  for stage in $stages; do
    run_stage "$stage" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  [ "$failed" -eq 0 ] || { echo "windows-toolchain.sh: a stage failed" >&2; return 1; }
  rm -rf "$final"
  mkdir -p "$final"
  : > "$final/SOURCES.all"
  : > "$final/times.all"
  for stage in $stages; do
    # Hard links: the merged prefix costs no second copy of the files.
    cp -alf "$(stage_dir "$stage")/prefix/." "$final/"
    cat "$(stage_dir "$stage")/prefix/SOURCES" >> "$final/SOURCES.all"
    cat "$(stage_dir "$stage")/times" >> "$final/times.all"
  done
  sort -u "$final/SOURCES.all" > "$final/SOURCES"
  mv "$final/times.all" "$final/times"
  rm "$final/SOURCES.all"
  # pkg-config files name the merged prefix (sed writes new files: the stages' stay as they are).
  sed -i "s|^prefix=.*|prefix=$final|" "$final"/lib/pkgconfig/*.pc
  touch "$final/complete"
}

# ---- Main ------------------------------------------------------------------------------------------

only=""
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --stage) only=$2; shift ;;
    --print-prefix) merged_prefix; exit 0 ;;
    --print-stages) for stage in $stages; do stage_dir "$stage"; done; exit 0 ;;
    --no-install) install=0 ;;
    *) echo "usage: $0 [--stage libs|qt|licences] [--print-prefix] [--print-stages] [--no-install]" >&2; exit 2 ;;
  esac
  shift
done

[ "$install" -eq 1 ] && install_packages >&2

if [ -n "$only" ]; then
  run_stage "$only"
  echo "$(stage_dir "$only")/prefix"
  exit 0
fi

final=$(merged_prefix)
[ -f "$final/complete" ] || merge_stages "$final"
echo "$final"
