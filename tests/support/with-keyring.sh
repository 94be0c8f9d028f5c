#!/usr/bin/env bash
# Runs a command on a private session bus whose Secret Service is a freshly unlocked keyring,
# so credential tests need no desktop session (CI, root, no bus at all). Each run gets its own
# keyring in a temporary folder, removed afterwards.
#   with-keyring.sh [--no-secret-service] COMMAND...
# --no-secret-service: the bus offers no services, so nothing answers for secrets.
set -euo pipefail

mode=keyring
if [ "${1:-}" = "--no-secret-service" ]; then
  mode=none
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--no-secret-service] COMMAND..." >&2; exit 2; }

# Listing a test binary's cases needs no bus.
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -m 700 "$root/run" "$root/data" "$root/config" "$root/cache"
export XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config \
       XDG_CACHE_HOME=$root/cache
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY

if [ "$mode" = none ]; then
  cat > "$root/bare-session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  exec dbus-run-session --config-file="$root/bare-session.conf" -- "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

# The daemon runs in the foreground under this script so it can be stopped by its own id;
# --unlock reads the new keyring's password from stdin instead of prompting.
inner='
printf %s ci-pass | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
ready=0
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
     grep -q "boolean true"; then ready=1; break; fi
  sleep 0.05
done
if [ "$ready" != 1 ]; then echo "with-keyring: the keyring did not start" >&2; kill "$keyring"; exit 1; fi
status=0
"$@" || status=$?
kill "$keyring" 2>/dev/null || true
wait "$keyring" 2>/dev/null || true
exit "$status"
'
dbus-run-session -- bash -c "$inner" with-keyring "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
