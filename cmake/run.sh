#!/usr/bin/env bash
# The project's one entry point: installs what is missing, builds, and runs.
#
#   bash cmake/run.sh demo     build and run the demo
#   bash cmake/run.sh tests    build and run every test under Wine
#   bash cmake/run.sh bench    build and run the benchmarks
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HX_BUILD_DIR:-$top/build}
what=${1:-}

case "$what" in demo|tests|bench) ;; *) echo "usage: $0 demo|tests|bench" >&2; exit 2;; esac

"$top/cmake/setup-host.sh"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

case "$what" in
  demo)
    "$top/cmake/wine-run" "$build/demo/hx_demo.exe"
    ;;
  tests)
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    ;;
  bench)
    "$top/cmake/wine-run" --start "$build"
    trap '"$top/cmake/wine-run" --stop "$build"' EXIT
    for exe in "$build"/bench/bench_*.exe; do
      "$top/cmake/wine-run" "$exe"
    done
    ;;
esac
