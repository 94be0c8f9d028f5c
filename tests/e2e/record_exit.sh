#!/bin/sh
# Given to WebKitWebDriver as the browser: starts the real launcher with the driver's arguments
# and environment, and leaves its pid and, once it ends on its own, its exit status where the
# test reads them (KESTRAN_E2E_LAUNCHER, KESTRAN_E2E_STATUS).
"$KESTRAN_E2E_LAUNCHER" "$@" &
child=$!
echo "$child" >"$KESTRAN_E2E_STATUS.pid"
# The driver ending the session stops this script: take the launcher along.
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM INT
wait "$child"
rc=$?
echo "$rc" >"$KESTRAN_E2E_STATUS.tmp" && mv "$KESTRAN_E2E_STATUS.tmp" "$KESTRAN_E2E_STATUS"
exit "$rc"
