#!/usr/bin/env bash
# Builds and runs every test of Velto Desk:
#   1. the unit tests (ctest -LE e2e) in a plain build;
#   2. the unit tests again with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the fuzz targets briefly, when scripts/run-fuzz.sh exists;
#   4. the end-to-end tests (ctest -L e2e) in the demo configuration; each
#      starts its own Xvfb, D-Bus session and demo console;
#   5. the conformance tests and the URL benchmark in a fresh clone of the
#      checked-out commit, alone in a temporary folder
#      (scripts/test-fresh-clone.sh).
# Every stage runs even when an earlier one failed; the script ends with the
# ctest summaries and exits non-zero when anything failed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${VELTO_TEST_BUILD_ROOT:-$ROOT}"
JOBS="${VELTO_TEST_JOBS:-$(nproc)}"
FUZZ_SECONDS="${VELTO_FUZZ_SECONDS:-10}"
failed=()
summaries=()
E2E_WRAP=()

stage() { printf '\n===== %s =====\n' "$*"; }

# run_ctest NAME BUILD_DIR CTEST_ARGS...: runs ctest and keeps its summary.
run_ctest() {
  local name="$1" build="$2"
  shift 2
  local log="$build/ctest-$name.log"
  ${E2E_WRAP[@]+"${E2E_WRAP[@]}"} ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  # ctest's summary: from the "tests passed" line to the end.
  summaries+=("--- $name ---"$'\n'"$(sed -n '/tests passed, /,$p' "$log")")
  [ "$status" -eq 0 ] || failed+=("$name tests")
}

stage "dependencies"
bash "$ROOT/scripts/install-deps.sh" || { echo "installing dependencies failed"; exit 1; }

stage "unit tests"
if cmake -S "$ROOT" -B "$OUT/build-test" -G Ninja -DVELTO_BUILD_GTK=ON &&
   ninja -C "$OUT/build-test"; then
  run_ctest unit "$OUT/build-test" -LE e2e -j "$JOBS"
else
  failed+=("unit build")
fi

stage "unit tests with sanitizers"
if cmake -S "$ROOT" -B "$OUT/build-test-sanitize" -G Ninja -DVELTO_BUILD_GTK=ON \
     -DVELTO_SANITIZE=ON &&
   ninja -C "$OUT/build-test-sanitize"; then
  run_ctest sanitize "$OUT/build-test-sanitize" -LE e2e -j "$JOBS"
else
  failed+=("sanitizer build")
fi

if [ -f "$ROOT/scripts/run-fuzz.sh" ]; then
  stage "fuzzing, ${FUZZ_SECONDS} s per target"
  bash "$ROOT/scripts/run-fuzz.sh" "$FUZZ_SECONDS" || failed+=("fuzzing")
fi

stage "end-to-end tests"
if bash "$ROOT/scripts/configure-demo.sh" "$OUT/build-demo" &&
   ninja -C "$OUT/build-demo"; then
  # The Python tests start their own Xvfb and bus; the GoogleTest ones that
  # drive a web view use this shared display and session bus.
  E2E_WRAP=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session --)
  run_ctest e2e "$OUT/build-demo" -L e2e
else
  failed+=("demo build")
fi

stage "fresh clone: the repository tests itself"
VELTO_TEST_JOBS="$JOBS" bash "$ROOT/scripts/test-fresh-clone.sh" || failed+=("fresh clone")

stage "summary"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
else
  echo "All stages passed."
fi
for summary in "${summaries[@]}"; do printf '%s\n' "$summary"; done
[ ${#failed[@]} -eq 0 ]
