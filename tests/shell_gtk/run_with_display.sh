#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, display number chosen by the
# server, so parallel runs never race for one) and a private D-Bus session
# bus, with XDG folders of its own. Exits with the command's status.
set -uo pipefail

scratch=$(mktemp -d)
cleanup() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  # Web processes may still be writing their caches for a moment.
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$scratch/display" ] && break
  sleep 0.05
done
if [ ! -s "$scratch/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$scratch/display")"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
for kind in DATA CONFIG CACHE STATE; do
  mkdir -p "$scratch/$kind"
  export "XDG_${kind}_HOME=$scratch/$kind"
done
mkdir -p -m 0700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"

dbus-run-session -- "$@"
