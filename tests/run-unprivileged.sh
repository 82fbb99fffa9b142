#!/usr/bin/env bash
# Runs a test executable under Wine as an unprivileged user (nobody), with a home and a Wine
# prefix of its own, set up by the same runner as every other test. As root, Wine lets a
# write-mode open truncate a read-only file; as an ordinary user it refuses, as Windows does.
#
#   run-unprivileged.sh BUILDDIR EXE [ARGS...]
#
# Exits 77 (skipped) when this shell cannot switch users.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd); shift
state=$build/wine-unprivileged
uid=65534

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: switching to an unprivileged user needs root and setpriv"
  exit 77
fi

mkdir -p "$state/home"
chown "$uid:$uid" "$state" "$state/home"
as_user() {
  setpriv --reuid=$uid --regid=$uid --clear-groups \
    env -i PATH="$PATH" HOME="$state/home" HX_WINE_STATE="$state" HX_RUN_I686="${HX_RUN_I686:-}" \
        HX_UNPRIVILEGED=1 "$@"
}

for needed in "$1" "$top/cmake/wine-run"; do
  if ! as_user test -r "$needed"; then
    echo "skipped: the unprivileged user cannot reach $needed"
    exit 77
  fi
done

# The runner's server lingers after the run; stopped here so that the next run finds none.
status=0
as_user "$top/cmake/wine-run" "$@" </dev/null || status=$?
as_user "$top/cmake/wine-run" --stop "$build" || true
exit $status
