#!/usr/bin/env bash
# Puts the process tests' stand-in in place of the system folder's netsh.exe and powershell.exe
# in the build's Wine prefix (made first when missing), once, before the tests that use them:
#   place_standins.sh PREFIX_FOLDER kestran_test_child.exe
# Other tests start those programs too (every install with a game executable runs netsh), and a
# running program cannot be written over; a rename here never meets a half-written file.
set -euo pipefail
prefix=$1
child=$2
bash "$(dirname "$0")/../../support/wine-run.sh" "$prefix" "$child" >/dev/null
system=$prefix/drive_c/windows/system32
for tool in netsh.exe WindowsPowerShell/v1.0/powershell.exe; do
  mkdir -p "$(dirname "$system/$tool")"
  if ! cmp -s "$child" "$system/$tool"; then
    cp "$child" "$system/$tool.$$"
    mv -f "$system/$tool.$$" "$system/$tool"
  fi
done
