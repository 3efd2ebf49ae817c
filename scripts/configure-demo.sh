#!/usr/bin/env bash
# Configures the demo/test build: the demo console's two local origins are
# compiled in as the production and development consoles, and its
# certificate is the one extra certificate the build trusts (compiled in).
# Production builds never use this.
#
#   scripts/configure-demo.sh [BUILD_DIR] [extra cmake arguments...]
#
# BUILD_DIR defaults to build-demo in the repository. The certificate is made
# at first use in BUILD_DIR/demo-console. End-to-end tests and benchmarks
# build on this configuration; settings they need go in DEMO_SETTINGS below.
# The console's ports are fixed (47443, 47444); VELTO_DEMO_PRODUCTION_PORT and
# VELTO_DEMO_DEVELOPMENT_PORT move them, so two demo builds can be tested side
# by side on one machine.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-demo}"
[ $# -gt 0 ] && shift
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"
CERT_DIR="$BUILD/demo-console"

PRODUCTION_PORT="${VELTO_DEMO_PRODUCTION_PORT:-47443}"
DEVELOPMENT_PORT="${VELTO_DEMO_DEVELOPMENT_PORT:-47444}"

# The build is configured from a copy of the certificate that is deleted
# right after: the certificate is compiled in, and the program must never
# need the file (the e2e test test_trusted_certificate checks that).
CERT_COPY="$BUILD/extra-trusted-cert.pem"
trap 'rm -f "$CERT_COPY"' EXIT

DEMO_SETTINGS=(
  -DPRODUCTION_CONSOLE_URL="https://localhost:$PRODUCTION_PORT/"
  -DDEVELOPMENT_CONSOLE_URL="https://localhost:$DEVELOPMENT_PORT/"
  -DVELTO_EXTRA_TRUSTED_CERT="$CERT_COPY"
)

# Update packages in the end-to-end tests are signed with this key pair;
# the build trusts its public key.
KEY_DIR="$BUILD/update-keys"
if [ ! -s "$KEY_DIR/update.pub" ] || [ ! -s "$KEY_DIR/update.key" ]; then
  mkdir -p "$KEY_DIR"
  minisign -G -f -W -p "$KEY_DIR/update.pub" -s "$KEY_DIR/update.key" >/dev/null
fi
DEMO_SETTINGS+=(-DUPDATE_PUBLIC_KEY="$(base64 -w0 "$KEY_DIR/update.pub")")
# The update helper's authorization prompt: a stand-in that hands the helper
# to a broker the end-to-end test runs as root (tests/e2e/pkexec_standin.py).
DEMO_SETTINGS+=(-DVELTO_PKEXEC="$ROOT/tests/e2e/pkexec_standin.py")

/usr/bin/python3 "$ROOT/tools/demo_console/demo_console.py" --cert-dir "$CERT_DIR" --make-cert >/dev/null
cp "$CERT_DIR/cert.pem" "$CERT_COPY"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_GTK=ON \
  "${DEMO_SETTINGS[@]}" "$@"
