#!/usr/bin/env bash
# Configures the demo/test build: the demo console's two local origins are
# compiled in as the production and development consoles, and its
# certificate is the one extra certificate the build trusts. Production
# builds never use this.
#
#   scripts/configure-demo.sh [BUILD_DIR] [extra cmake arguments...]
#
# BUILD_DIR defaults to build-demo in the repository. The certificate is made
# at first use in BUILD_DIR/demo-console. End-to-end tests and benchmarks
# build on this configuration; settings they need go in DEMO_SETTINGS below.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-demo}"
[ $# -gt 0 ] && shift
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
CERT_DIR="$BUILD/demo-console"

DEMO_SETTINGS=(
  -DPRODUCTION_CONSOLE_URL=https://localhost:47443/
  -DDEVELOPMENT_CONSOLE_URL=https://localhost:47444/
  -DVELTO_EXTRA_TRUSTED_CERT="$CERT_DIR/cert.pem"
)

/usr/bin/python3 "$ROOT/tools/demo_console/demo_console.py" --cert-dir "$CERT_DIR" --make-cert >/dev/null
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_GTK=ON \
  "${DEMO_SETTINGS[@]}" "$@"
