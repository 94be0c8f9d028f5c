#!/usr/bin/env bash
# Runs a Windows test program under Wine in the build's own Wine prefix, without a display:
#   wine-run.sh PREFIX_FOLDER PROGRAM.exe ARGS...
# The first run creates the prefix; a wine server kept alive between runs saves each test
# process its start-up.
set -uo pipefail
prefix=$1
shift
WINE=${KESTRAN_WINE:-/usr/lib/wine/wine64}
WINESERVER=${KESTRAN_WINESERVER:-/usr/lib/wine/wineserver}
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No menu entries, no .NET or Gecko installers: a bare prefix. A netsh.exe that a test put in the
# system folder runs in place of Wine's own.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=;netsh.exe=n,b${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 8>"$prefix.lock"
  flock 8
  if [ ! -f "$prefix/.ready" ]; then
    rm -rf "$prefix"
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1
    "$WINESERVER" --wait
    touch "$prefix/.ready"
  fi
  exec 8>&-
fi
# Exits at once when a server is already running.
"$WINESERVER" --persistent=60 </dev/null >/dev/null 2>&1

# Wine's own background processes (services, devices, the desktop) start with the first
# program that needs them and inherit its output: were that the caller's pipe, the caller would
# wait for them to end. The program writes to files here, copied out when it is done.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$WINE" "$@" </dev/null >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit "$status"
