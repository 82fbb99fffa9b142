#!/usr/bin/env bash
# The project's one entry point: installs what is missing, builds, and runs.
#
#   bash cmake/run.sh demo       build and run the demo
#   bash cmake/run.sh tests      build and run every test under Wine
#   bash cmake/run.sh bench      build and run the benchmarks
#   bash cmake/run.sh pictures   build, show the dialogs and save their pictures as docs/pictures/*.png
#
# Both targets are built, each in a folder of its own: $HX_BUILD_DIR/i686 and
# $HX_BUILD_DIR/x86_64 (HX_BUILD_DIR defaults to build/). The tests run for i686 wherever this
# machine can run 32-bit programs and for x86_64 always; the demo and the benchmarks run for i686
# where possible, else for x86_64. HX_RUN_I686=no (or yes) overrides what the machine answers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${HX_BUILD_DIR:-$top/build}
what=${1:-}

case "$what" in demo|tests|bench|pictures) ;; *) echo "usage: $0 demo|tests|bench|pictures" >&2; exit 2;; esac

"$top/cmake/setup-host.sh"
. "$top/cmake/wine-env.sh"
# Said instead of what the machine answers when the variable forces the answer.
case "${HX_RUN_I686:-}" in yes|no) forced="HX_RUN_I686=$HX_RUN_I686 says so" ;; *) forced= ;; esac
HX_RUN_I686=$(hx_can_run_32bit)
export HX_RUN_I686

configure_and_build() {
  local target=$1
  cmake -S "$top" -B "$build/$target" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$target.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/$target" -j "$(nproc)"
}

if [ "$HX_RUN_I686" = yes ]; then
  runnable=(i686 x86_64)
  echo "run.sh: ${forced:-this machine runs 32-bit programs}: i686 and x86_64 run"
else
  runnable=(x86_64)
  echo "run.sh: ${forced:-this machine cannot run 32-bit x86 programs}: i686 is built but not run; x86_64 runs"
fi

for target in i686 x86_64; do
  configure_and_build "$target"
done

case "$what" in
  demo)
    "$top/cmake/wine-run" "$build/${runnable[0]}/demo/hx_demo.exe"
    ;;
  tests)
    status=0
    for target in "${runnable[@]}"; do
      echo "run.sh: tests for $target"
      ctest --test-dir "$build/$target" --output-on-failure -j "$(nproc)" || status=1
    done
    echo "run.sh: tests ran for ${runnable[*]}"
    exit $status
    ;;
  bench)
    target_build=$build/${runnable[0]}
    "$top/cmake/wine-run" --start "$target_build"
    trap '"$top/cmake/wine-run" --stop "$target_build"' EXIT
    for exe in "$target_build"/bench/bench_*.exe; do
      "$top/cmake/wine-run" "$exe"
    done
    ;;
  pictures)
    # The dialogs draw with the Japanese font that the host set-up installs (Wine finds it through
    # fontconfig); the program saves BMP files through Wine's drive Z: (the Unix root).
    target_build=$build/${runnable[0]}
    shots=$target_build/pictures
    rm -rf "$shots"
    mkdir -p "$shots" "$top/docs/pictures"
    "$top/cmake/wine-run" "$target_build/tests/hx_dialog_pictures.exe" "Z:${shots//\//\\}"
    for bmp in "$shots"/*.bmp; do
      convert "$bmp" "$top/docs/pictures/$(basename "${bmp%.bmp}").png"
    done
    echo "run.sh: pictures in docs/pictures"
    ;;
esac
