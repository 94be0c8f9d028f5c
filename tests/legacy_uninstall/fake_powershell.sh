#!/usr/bin/env bash
# Stands in for PowerShell: records its arguments (NUL-separated) and answers as told.
#   FAKE_PS_RECORD  file that receives the arguments
#   FAKE_PS_STDOUT  text for standard output        FAKE_PS_STDERR  text for standard error
#   FAKE_PS_FLOOD   bytes of filler written to both pipes before answering
#   FAKE_PS_EXIT    exit code (default 0)
if [ -n "${FAKE_PS_RECORD:-}" ]; then
  for arg in "$@"; do printf '%s\0' "$arg"; done > "$FAKE_PS_RECORD"
fi
if [ -n "${FAKE_PS_FLOOD:-}" ]; then
  head -c "$FAKE_PS_FLOOD" /dev/zero | tr '\0' 'e' >&2
  head -c "$FAKE_PS_FLOOD" /dev/zero | tr '\0' ' '
fi
printf '%b' "${FAKE_PS_STDOUT:-}"
printf '%b' "${FAKE_PS_STDERR:-}" >&2
exit "${FAKE_PS_EXIT:-0}"
