#!/usr/bin/env bash
# Makes BUILD/Lumora-<version>-windows-x64.zip from a cross build (scripts/build-windows.sh runs
# it): one folder holding the programs, exactly the DLLs and Qt plugins they load (found by
# reading the import tables, not by list), qt.conf, Qt's Chinese translations, the commented
# site.ini, LICENSE and the licence texts of every library inside.
#
# Usage: scripts/windows-zip.sh PREFIX BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
build=$2
target=x86_64-w64-mingw32

version=$(cat "$build/version.txt")
name="Lumora-$version-windows-x64"
dist="$build/zip/$name"
rm -rf "$build/zip"
mkdir -p "$dist"

programs=(Lumora.exe Lumora-单本版.exe Lumora-更新.exe lumora-harvest.exe)
# Qt's plugins the programs need: the platform, the native style, and the picture formats of
# covers and help pages (PNG is inside QtGui).
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll
  imageformats/qgif.dll)

for program in "${programs[@]}"; do
  install -m 755 "$build/bin/$program" "$dist/"
done
for plugin in "${plugins[@]}"; do
  install -D -m 755 "$prefix/plugins/$plugin" "$dist/$plugin"
done

# ---- DLLs: whatever the programs and plugins import, and what those import in turn -------------
search_dirs=("$prefix/bin")
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  search_dirs+=("$(dirname "$($target-g++-posix -print-file-name=$dll)")")
done

imports_of() {
  $target-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# The shipped file for a DLL name, or nothing when it is Windows' own.
dll_file() {
  local dir found
  for dir in "${search_dirs[@]}"; do
    found=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit)
    if [ -n "$found" ]; then
      echo "$found"
      return
    fi
  done
}

declare -A seen=()
queue=()
for f in "${programs[@]}" "${plugins[@]}"; do queue+=("$dist/$f"); done
: > "$build/zip/system-dlls.txt"
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    found=$(dll_file "$dll")
    if [ -z "$found" ]; then
      echo "$dll" >> "$build/zip/system-dlls.txt"
      continue
    fi
    install -m 755 "$found" "$dist/"
    queue+=("$dist/$(basename "$found")")
  done < <(imports_of "$file")
done
# Symbols are of no use to a reader; the DLLs stay replaceable as they are.
$target-strip --strip-unneeded "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll

# Qt looks for its plugins and translations relative to the programs' folder.
cat > "$dist/qt.conf" << 'EOF'
[Paths]
Prefix = .
Plugins = .
Translations = translations
EOF
mkdir -p "$dist/translations"
# qt_zh_CN.qm gathers the modules' catalogues; it loads only with each of them beside it.
for qm in qt_zh_CN.qm qtbase_zh_CN.qm qtmultimedia_zh_CN.qm; do
  install -m 644 "/usr/share/qt6/translations/$qm" "$dist/translations/"
done

install -m 644 "$here/packaging/windows/site.ini" "$dist/site.ini"
install -m 644 "$here/LICENSE" "$dist/LICENSE.txt"
install -m 644 "$here/packaging/windows/README.txt" "$dist/README.txt"

# ---- Licences: one folder per library inside the zip -------------------------------------------
lic="$dist/licenses"
mkdir -p "$lic"
cp -r "$prefix/licenses/." "$lic/"
# Built from source without shipping a library of theirs: GoogleTest and cpp-httplib serve tests.
rm -rf "$lic/googletest" "$lic/cpp-httplib"
install -D -m 644 /usr/share/doc/libz-mingw-w64-dev/copyright "$lic/zlib/copyright"
install -D -m 644 /usr/share/doc/gcc-mingw-w64-base/copyright "$lic/gcc-runtime/copyright"
install -D -m 644 /usr/share/doc/mingw-w64-common/copyright "$lic/mingw-w64-winpthreads/copyright"
for f in /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/LGPL-3; do
  install -D -m 644 "$f" "$lic/common/$(basename "$f").txt"
done
install -D -m 644 /usr/share/doc/qt6-translations-l10n/copyright "$lic/qttranslations/copyright"

# ---- The zip ---------------------------------------------------------------------------------
# Python's zipfile marks non-ASCII names as UTF-8 (flag bit 11), which Windows' Explorer honours
# on any code page; entries in name order with the last commit's time make the zip reproducible.
rm -f "$build/$name.zip"
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2> /dev/null || echo 315532800)}
python3 - "$build/zip" "$name" "$build/$name.zip" "$stamp" << 'PY'
import os, sys, time, zipfile
root, name, out, stamp = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
when = time.gmtime(max(stamp, 315532800))[:6]
files = []
for folder, _, names in os.walk(os.path.join(root, name)):
    files += [os.path.join(folder, n) for n in names]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for path in sorted(files):
        info = zipfile.ZipInfo(os.path.relpath(path, root), when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = (os.stat(path).st_mode & 0o777) << 16
        with open(path, "rb") as f:
            z.writestr(info, f.read())
PY
echo "$build/$name.zip"
