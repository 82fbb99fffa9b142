#!/usr/bin/env bash
# Runs a test executable under Wine as an unprivileged user (nobody), with a home and a Wine
# prefix of its own. As root, Wine lets a write-mode open truncate a read-only file; as an
# ordinary user it refuses, as Windows does.
#
#   run-unprivileged.sh BUILDDIR EXE [ARGS...]
#
# Exits 77 (skipped) when this shell cannot switch users.
set -euo pipefail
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
    env -i PATH="$PATH" HOME="$state/home" WINEPREFIX="$state/home/prefix" WINEARCH=win64 \
        WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LOCPATH="$build/wine/locale" \
        LC_ALL=ja_JP.UTF-8 HX_UNPRIVILEGED=1 "$@"
}

if ! as_user test -r "$1"; then
  echo "skipped: the unprivileged user cannot reach $1"
  exit 77
fi

exec 9>"$state/setup.lock"
flock 9
if [ ! -f "$state/ready" ]; then
  as_user wine wineboot -i </dev/null >/dev/null 2>&1
  for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
             'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
    as_user wine reg add "$key" /v Debugger /d false /f >/dev/null 2>&1
    as_user wine reg add "$key" /v Auto /d 1 /f >/dev/null 2>&1
  done
  touch "$state/ready"
fi
status=0
as_user wine "$@" </dev/null || status=$?
as_user wineserver -k 2>/dev/null || true
exit $status
