#!/usr/bin/env bash
# Builds Velto Desk in the demo configuration and runs it against the demo
# console, a local stand-in for the web console.
#
# With a display (DISPLAY set) the window opens and the script waits until
# the application ends. Without one it runs under Xvfb with a private D-Bus
# session, waits for the console page, saves a screenshot and exits; the
# screenshot's path is printed.
#
#   scripts/run-app.sh [SCREENSHOT.png]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VELTO_DEMO_BUILD:-$ROOT/build-demo}"

bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/configure-demo.sh" "$BUILD" >/dev/null
ninja -C "$BUILD" velto-desk

if [ -z "${DISPLAY:-}" ]; then
  SHOT="$(realpath -m "${1:-$BUILD/velto-desk-screenshot.png}")"
  echo "No display: running under Xvfb and saving a screenshot."
  VELTO_DESK_BINARY="$BUILD/src/main/velto-desk" VELTO_DEMO_CERT_DIR="$BUILD/demo-console" \
    /usr/bin/python3 "$ROOT/tests/e2e/velto_e2e.py" screenshot "$SHOT"
  exit 0
fi

/usr/bin/python3 "$ROOT/tools/demo_console/demo_console.py" --cert-dir "$BUILD/demo-console" \
  --production-port "${VELTO_DEMO_PRODUCTION_PORT:-47443}" \
  --development-port "${VELTO_DEMO_DEVELOPMENT_PORT:-47444}" &
CONSOLE_PID=$!
trap 'kill "$CONSOLE_PID" 2>/dev/null || true' EXIT
# The console prints its ready line within a second; give it a moment.
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/${VELTO_DEMO_PRODUCTION_PORT:-47443}") 2>/dev/null; then break; fi
  sleep 0.1
done
echo "Velto Desk is running against the demo console (quit with Ctrl+Q)."
# The demo console serves no update manifest, so the updater stays off.
VELTO_DESK_NO_UPDATE=1 "$BUILD/src/main/velto-desk"
