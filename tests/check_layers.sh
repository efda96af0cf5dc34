#!/usr/bin/env bash
# The layers only look down: core <- platform <- harvest <- widgets <- batch, single, updater,
# with library beside harvest (both on the platform, neither including the other) and below the
# widgets.
# No layer includes a header of a layer above it or beside it, and nothing below the widgets
# and the desktop part of the platform includes Qt. Prints every include that breaks a rule.
set -u
cd "$(dirname "$0")/.."

failed=0
# forbid FOLDER PATTERN...: no file in FOLDER includes a header matching a pattern.
forbid() {
  local folder=$1
  shift
  [ -d "$folder" ] || return 0
  for pattern in "$@"; do
    hits=$(grep -rnE --include='*.h' --include='*.cpp' "^#include [<\"]($pattern)" "$folder" \
      | grep -v '^platform/desktop/' || true)
    if [ "$folder" = platform/desktop ]; then
      hits=$(grep -rnE --include='*.h' --include='*.cpp' "^#include [<\"]($pattern)" "$folder" || true)
    fi
    if [ -n "$hits" ]; then
      echo "$hits"
      failed=1
    fi
  done
}

qt='Q[A-Za-z]|qpa/|QtCore|QtGui|QtWidgets'
forbid core "$qt" 'platform/' 'harvest/' 'library/' 'widgets/' 'batch/' 'single/' 'updater/' 'terminal/'
forbid platform "$qt" 'harvest/' 'library/' 'widgets/' 'batch/' 'single/' 'updater/' 'terminal/'
forbid platform/desktop 'harvest/' 'library/' 'widgets/' 'batch/' 'single/' 'updater/' 'terminal/'
forbid harvest "$qt" 'library/' 'widgets/' 'batch/' 'single/' 'updater/' 'terminal/'
forbid library "$qt" 'harvest/' 'widgets/' 'batch/' 'single/' 'updater/' 'terminal/'
forbid widgets 'harvest/' 'batch/' 'single/' 'updater/' 'terminal/'
forbid batch 'single/' 'updater/' 'terminal/'
forbid single 'batch/' 'updater/' 'terminal/'
forbid updater 'harvest/' 'batch/' 'single/' 'terminal/'
forbid terminal "$qt" 'widgets/' 'batch/' 'single/' 'updater/'
exit $failed
