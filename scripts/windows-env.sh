# Sourced by scripts/build-windows.sh and the tests of tests/windows/:
#   . scripts/windows-env.sh PREFIX BUILD
# Sets up how this build's Windows programs run under Wine, without changing the machine: a Wine
# prefix of the build's own (BUILD/wine), the zh_CN.UTF-8 locale made into BUILD/locale (Wine then
# takes code page 936 as the ANSI code page, as on a Chinese Windows), a CJK font from Debian known
# to the prefix, and BUILD/wine-run, which runs one program that way (ctest's emulator). Only the
# Wine programs get the Chinese locale: the build's own tools keep the caller's.

windows_target=x86_64-w64-mingw32
windows_prefix=$1
mkdir -p "$2"
windows_build=$(realpath "$2")
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export WINESERVER
export WINEPREFIX="$windows_build/wine"
windows_locale="$windows_build/locale"

# The folders a program finds its DLLs in: Qt's, and the compiler's runtime (libstdc++,
# libgcc_s_seh, libwinpthread).
windows_runtime_dirs() {
  local dll
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dirname "$(realpath "$($windows_target-g++-posix -print-file-name=$dll)")"
  done
  echo "$windows_prefix/bin"
}

windows_wine_path() {
  local dirs=() d
  while read -r d; do dirs+=("Z:${d//\//\\}"); done < <(windows_runtime_dirs | sort -u)
  local IFS=';'
  echo "${dirs[*]}"
}

cat > "$windows_build/wine-run" << EOF
#!/bin/sh
# Made by scripts/windows-env.sh: runs a Windows program of this build under Wine.
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINESERVER='$WINESERVER'
# No Mono or Gecko: nothing here needs .NET or the HTML engine, and nobody answers their dialogs.
export WINEDLLOVERRIDES='mscoree,mshtml='
export LOCPATH='$windows_locale' LANG=zh_CN.UTF-8 WINEPATH='$(windows_wine_path)'
unset LC_ALL LANGUAGE
exec '$WINE' "\$@"
EOF
chmod +x "$windows_build/wine-run"

# Makes the locale and the Wine prefix unless they are there, and keeps one wineserver running
# for all the programs that follow.
windows_wine_prefix() {
  if [ ! -f "$windows_locale/zh_CN.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$windows_locale"
    localedef -c -i zh_CN -f UTF-8 "$windows_locale/zh_CN.UTF-8" || true
  fi
  if [ ! -f "$WINEPREFIX/lumora-ready" ]; then
    rm -rf "$WINEPREFIX"
    echo "== making the Wine prefix $WINEPREFIX"
    "$windows_build/wine-run" wineboot -i > /dev/null 2>&1
    "$WINESERVER" -w
    # Chinese text: Noto Sans CJK in the prefix's Fonts folder, standing in for the families
    # that Windows programs and Qt ask for Chinese.
    local font
    for font in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
      /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
      [ -f "$font" ] && ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' family
    for family in "SimSun" "NSimSun" "Microsoft YaHei" "Microsoft YaHei UI" "SimHei" \
      "MS Shell Dlg" "MS Shell Dlg 2"; do
      "$windows_build/wine-run" reg add "$key" /v "$family" /d "Noto Sans CJK SC" /f > /dev/null 2>&1
    done
    "$WINESERVER" -w
    touch "$WINEPREFIX/lumora-ready"
  fi
  # Its own output goes nowhere: it outlives the caller, who may be reading a pipe.
  "$WINESERVER" -p > /dev/null 2>&1 < /dev/null || true  # fails when one already runs
  # Wine's services start with the first program and stay: that program's output goes nowhere too.
  "$windows_build/wine-run" cmd /c exit > /dev/null 2>&1 < /dev/null || true
}

windows_wine_stop() {
  "$WINESERVER" -k 2> /dev/null || true
}
