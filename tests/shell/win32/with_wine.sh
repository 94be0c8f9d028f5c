#!/usr/bin/env bash
# Runs one Windows program under wine64 in a private prefix (a copy of a prefix made once per
# machine, since a fresh one takes half a minute), optionally on a private X display, and stops
# that prefix's wine server afterwards so nothing outlives the run.
#   with_wine.sh [--display] [--unmanaged] [--dpi N] program.exe [args...]
set -euo pipefail
display=0
unmanaged=0
dpi=
while [ $# -gt 0 ]; do
    case "$1" in
        --display) display=1; shift ;;
        --unmanaged) unmanaged=1; shift ;;
        --dpi) dpi=$2; shift 2 ;;
        *) break ;;
    esac
done

wine=${KESTRAN_WINE:-/usr/lib/wine/wine64}
wineserver=${KESTRAN_WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

template=${KESTRAN_WINE_TEMPLATE:-/var/tmp/kestran-wine-template-$(id -u)}
(
    flock 9
    if [ ! -f "$template/.ready" ]; then
        rm -rf "$template"
        mkdir -p "$template"
        (unset DISPLAY; WINEPREFIX=$template "$wine" wineboot.exe --init >/dev/null 2>&1 || true)
        WINEPREFIX=$template "$wineserver" -w
        touch "$template/.ready"
    fi
) 9>"$template.lock"

scratch=$(mktemp -d)
cleanup() {
    WINEPREFIX=$scratch/prefix "$wineserver" -k 2>/dev/null || true
    if [ -n "${wm_pid:-}" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
    if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
cp -a "$template" "$scratch/prefix"
export WINEPREFIX=$scratch/prefix

if [ "$display" = 1 ]; then
    # Room for the launcher's window at one and a half times its size.
    screen=1920x1080x24
    [ -n "$dpi" ] && screen=3840x2160x24
    # -noreset: by default the server resets when its last client leaves, and drops a client that
    # connects meanwhile; the probes below come and go while the window manager is connecting.
    Xvfb -displayfd 3 -noreset -screen 0 $screen -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    # Xvfb writes the display number once it takes clients: wait for that, however long it takes.
    until [ -s "$scratch/display" ]; do
        kill -0 "$xvfb_pid" 2>/dev/null || { echo "with_wine.sh: Xvfb did not start" >&2; exit 1; }
        sleep 0.05
    done
    export DISPLAY=:$(cat "$scratch/display")
    # Without a window manager Wine waits on every window it maps. One that starts late takes over
    # the windows already mapped and moves the focus among them, so wait until it has announced
    # itself on the root window.
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        kill -0 "$wm_pid" 2>/dev/null || { echo "with_wine.sh: openbox did not start" >&2; exit 1; }
        sleep 0.05
    done
else
    unset DISPLAY
fi

if [ -n "$dpi" ]; then
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
fi

if [ "$unmanaged" = 1 ]; then
    # Wine places its windows itself, as Windows does, instead of asking the window manager,
    # whose late answer to one change undoes the change made right after it.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
fi

rc=0
"$wine" "$@" || rc=$?
exit $rc
