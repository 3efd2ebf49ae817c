#!/usr/bin/env bash
# Shows that the repository tests itself: the commit checked out here is
# cloned into a temporary folder that holds nothing else, configured with the
# benchmarks on, and its URL conformance tests, its URL Pattern data test and
# one repetition of the URL benchmark run there. Whatever they read must come
# from the clone; nothing beside it exists.
#
#   scripts/test-fresh-clone.sh
#
# Uncommitted changes are not in the clone. VELTO_TEST_JOBS bounds the build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${VELTO_TEST_JOBS:-$(nproc)}"
COMMIT="$(git -C "$ROOT" rev-parse HEAD)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
clone="$work/velto-desk"
git clone --quiet "$ROOT" "$clone"
git -C "$clone" checkout --quiet --detach "$COMMIT"
echo "cloned $COMMIT into $clone"

cmake -S "$clone" -B "$clone/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTO_BUILD_GTK=OFF \
  -DVELTO_BUILD_BENCH=ON >/dev/null
ninja -C "$clone/build" -j "$JOBS" web_url_tests web_url_pattern_tests bench_web_url
ctest --test-dir "$clone/build" --output-on-failure --no-tests=error \
  -R '^(UrlConformance|WptUrlPatternData)\.'
"$clone/build/bench/web_url/bench_web_url" --benchmark_repetitions=1
