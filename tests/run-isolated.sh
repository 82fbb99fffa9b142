#!/usr/bin/env bash
# Runs a test executable in a Wine prefix of its own (BUILDDIR/wine-isolated), for tests that
# change what every process of a prefix sees (the Windows build in the registry), and, with
# --adapters N, in a network namespace of its own holding a tun device (no hardware address) and
# N tap devices with known addresses, which the test finds in HX_TEST_ADAPTERS in the system's
# order ("00-1A-2B-3C-4D-5E,00-00-00-00-00-01,...").
#
#   run-isolated.sh BUILDDIR [--adapters N] EXE [ARGS...]
#
# The prefix's server is started inside the namespace and stopped at the end, so runs take turns
# (CTest's RESOURCE_LOCK wine_isolated). Exits 77 (skipped) when a namespace cannot be made.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd); shift
export HX_WINE_STATE=$build/wine-isolated HX_ISOLATED_PREFIX=1

if [ "${1:-}" != --adapters ]; then
  status=0
  "$top/cmake/wine-run" "$@" </dev/null || status=$?
  "$top/cmake/wine-run" --stop "$build"
  exit $status
fi
taps=$2; shift 2

if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "skipped: a network namespace needs root and unshare"
  exit 77
fi

# Tap 1 and 2 are the usual card and one whose address starts with five zero bytes; the rest
# count up in the locally administered range.
address() {
  case $1 in
    1) echo 00:1a:2b:3c:4d:5e ;;
    2) echo 00:00:00:00:00:01 ;;
    *) printf '02:00:00:00:%02x:%02x\n' $(($1 / 256)) $(($1 % 256)) ;;
  esac
}
export -f address

# shellcheck disable=SC2016
exec unshare -n bash -c '
  set -euo pipefail
  top=$1 build=$2 taps=$3; shift 3
  ip tuntap add hxtun mode tun
  expected=
  for i in $(seq 1 "$taps"); do
    ip tuntap add "hxtap$i" mode tap
    ip link set "hxtap$i" address "$(address "$i")"
    text=$(address "$i" | tr a-f: A-F-)
    expected=${expected:+$expected,}$text
  done
  export HX_TEST_ADAPTERS=$expected
  status=0
  "$top/cmake/wine-run" "$@" </dev/null || status=$?
  "$top/cmake/wine-run" --stop "$build"
  exit $status
' bash "$top" "$build" "$taps" "$@"
