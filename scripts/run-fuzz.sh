#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<area>/, executables named fuzz_*) in
# build-fuzz with clang 16 and runs each for SECONDS seconds from an empty
# temporary corpus, seeded from fuzz/<area>/corpus/<target>/ and given
# fuzz/<area>/<target>.dict when those exist. Fails when a target crashes
# (the crashing input is kept under build-fuzz/artifacts/<target>/).
#
# Usage: scripts/run-fuzz.sh SECONDS
set -euo pipefail

if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

# Everything in this build gets coverage and sanitizers, so the libraries the
# targets call are instrumented too, not only the targets' own files. No
# build type: assertions stay on.
instrument="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja \
  -DVELTO_BUILD_FUZZ=ON -DVELTO_BUILD_GTK=OFF -DVELTO_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE= \
  "-DCMAKE_C_FLAGS=$instrument" "-DCMAKE_CXX_FLAGS=$instrument" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null

mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz_* targets found" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Build them all, keeping going past failures; a target that does not build
# is reported and the others still run.
echo "building ${#targets[@]} fuzz targets in $build"
ninja -C "$build" -k 0 "${targets[@]}" >"$work/build.log" 2>&1 || true

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

failed=()
for target in "${targets[@]}"; do
  if ! ninja -C "$build" "$target" >"$work/$target.build.log" 2>&1; then
    echo "$target: does not build" >&2
    grep -E "error|FAILED" "$work/$target.build.log" | head -n 20 >&2 || true
    failed+=("$target")
    continue
  fi
  exe="$(find "$build" -path "$build/CMakeFiles" -prune -o -type f -name "$target" -perm -u+x -print -quit)"
  if [ -z "$exe" ]; then
    echo "$target: executable not found" >&2
    failed+=("$target")
    continue
  fi
  area_dir="$(dirname "$(find "$root/fuzz" -name "$target.cpp" -print -quit)")"
  corpus="$work/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  args=("-max_total_time=$seconds" "-artifact_prefix=$artifacts/" "-print_final_stats=1")
  [ -f "$area_dir/$target.dict" ] && args+=("-dict=$area_dir/$target.dict")
  seeds=()
  [ -d "$area_dir/corpus/$target" ] && seeds+=("$area_dir/corpus/$target")
  echo "== $target ($seconds s)"
  if ! "$exe" "${args[@]}" "$corpus" "${seeds[@]}" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log" >&2
    failed+=("$target")
  else
    grep -E "^stat::number_of_executed_units|^Done " "$work/$target.log" || true
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets that crashed or did not build: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#targets[@]} fuzz targets ran ${seconds} s without a crash"
