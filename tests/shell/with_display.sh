#!/usr/bin/env bash
# Runs one command on a private X display with a window manager, inside a private session bus,
# with temporary user folders, so GUI tests leave nothing behind and touch nothing of the user.
set -euo pipefail
scratch=$(mktemp -d)
trap 'if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi; rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch/runtime XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
       XDG_CACHE_HOME=$scratch/cache HOME=$scratch/home TMPDIR=$scratch/tmp
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0

# -noreset: by default the server resets when its last client leaves, and drops a client that
# connects meanwhile; the probes below come and go while the window manager is connecting.
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
# Xvfb writes the display number once it takes clients: wait for that, however long it takes.
until [ -s "$scratch/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "with_display.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=:$(cat "$scratch/display")

# Not exec: the trap above still has to stop the display and remove the folders.
rc=0
# A window mapped before the window manager runs stays unmanaged (no frame, no placement): start
# the command once openbox has announced itself on the root window.
dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & wm=$!
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    kill -0 $wm 2>/dev/null || { echo "with_display.sh: openbox did not start" >&2; exit 1; }
    sleep 0.05
  done
  "$@"; rc=$?; kill $wm 2>/dev/null; exit $rc' _ "$@" || rc=$?
exit $rc
