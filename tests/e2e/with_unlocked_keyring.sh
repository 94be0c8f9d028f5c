#!/usr/bin/env bash
# Runs a command with a freshly unlocked keyring answering as the Secret Service on the current
# session bus (the display wrapper's private one), so the launcher stores the refresh token
# after sign-in without a prompt nobody could answer.
set -euo pipefail
# --unlock reads the new keyring's password from stdin; the daemon stays in the foreground so
# it is stopped by its own id.
printf %s e2e-pass | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill "$keyring" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
     grep -q "boolean true"; then
    "$@"
    exit
  fi
  sleep 0.05
done
echo "with_unlocked_keyring: the keyring did not start" >&2
exit 1
