# Wine's environment for this project, sourced by cmake/wine-run (and through it by the
# unprivileged runner): one prefix per state folder, set up once, and errors a person can read.
#
#   hx_wine_environment STATE   exports the variables for the prefix in STATE/prefix
#   hx_prepare_prefix           makes and boots the prefix once (under a lock); 1 when it cannot
#   hx_prefix_ready             true when hx_prepare_prefix has nothing left to do
#   hx_wine ARGS...             runs Wine's 64-bit loader with the Japanese locale
#
# The 64-bit loader is called directly, with WINELOADER naming it: Debian's `wine` script picks
# the 32-bit loader whenever it is installed, and some machines cannot run 32-bit programs at all.
# On the others the 64-bit loader hands 32-bit executables to its 32-bit neighbour itself.

HX_WINE_LOADER=/usr/lib/wine/wine64
HX_WINE_LOADER32=/usr/lib/wine/wine
HX_WINE_SYMBOL_FONT=/usr/share/wine/fonts/marlett.ttf   # Debian's fonts-wine

# "yes" when this machine runs 32-bit x86 programs, asked of the 32-bit loader itself. The answer
# can be forced with HX_RUN_I686=no (or yes).
hx_can_run_32bit() {
  case "${HX_RUN_I686:-}" in
    yes|no) echo "$HX_RUN_I686"; return ;;
  esac
  if "$HX_WINE_LOADER32" --version >/dev/null 2>&1; then echo yes; else echo no; fi
}

hx_wine_environment() {
  HX_WINE_STATE=$1
  export WINEPREFIX=$HX_WINE_STATE/prefix WINEARCH=win64 WINEDEBUG=-all
  export WINELOADER=$HX_WINE_LOADER WINESERVER=/usr/lib/wine/wineserver64
  export WINEDLLOVERRIDES="mscoree,mshtml=" # no runtime or browser installers at boot
  export XDG_DATA_HOME=$HX_WINE_STATE/xdg       # the recycle bin lands in $XDG_DATA_HOME/Trash
  export XDG_CONFIG_HOME=$HX_WINE_STATE/xdg-config  # Wine's menu entries, kept out of the home folder
  export HXTEST_DRIVE_Q=$HX_WINE_STATE/drive-q  # the folder behind drive Q:
  HX_LOCALE_DIR=$HX_WINE_STATE/locale
  HX_BOOT_LOG=$HX_WINE_STATE/wineboot.log
  unset http_proxy https_proxy ftp_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY NO_PROXY DISPLAY
}

# The locale goes to Wine only: the calling shell has no such locale and would complain.
hx_wine() { env LOCPATH="$HX_LOCALE_DIR" LC_ALL=ja_JP.UTF-8 "$HX_WINE_LOADER" "$@"; }

# Detached from the caller's pipes: a server holding CTest's output open stalls it.
# Without an argument it stays until killed; with one it lingers that many seconds after its
# last client.
hx_start_server() {
  env LOCPATH="$HX_LOCALE_DIR" LC_ALL=ja_JP.UTF-8 setsid "$WINESERVER" "-p${1:-}" </dev/null >/dev/null 2>&1 || true
}

hx_stop_server() { "$WINESERVER" -k 2>/dev/null || true; }

# Starting a program in a prefix has failed once in many runs on a busy machine ("reg" could not
# be started, or wineboot gave up, with nothing in the log to say why) and worked when started
# again, so each step gets three tries before the set-up gives up. hx_three_tries VERB COMMAND...
# runs the command with its output in the log; after the last failed try it says that Wine could
# not VERB the prefix.
hx_three_tries() {
  local verb=$1 try
  shift
  for try in 1 2 3; do
    "$@" </dev/null >>"$HX_BOOT_LOG" 2>&1 && return 0
    sleep 1
  done
  hx_report_boot_failure "$verb"
  return 1
}

hx_reg_add() { hx_three_tries "set up" hx_wine reg add "$1" /v "$2" /d "$3" /f; }

# Says what went wrong with the prefix: the log's tail and one line of diagnosis.
hx_report_boot_failure() {
  echo "wine-run: Wine could not $1 the prefix in $WINEPREFIX; the last lines of $HX_BOOT_LOG:" >&2
  tail -n 15 "$HX_BOOT_LOG" >&2 2>/dev/null || true
  if ! "$HX_WINE_LOADER" --version >/dev/null 2>&1; then
    echo "wine-run: Wine's 64-bit loader $HX_WINE_LOADER does not run here (is the wine64 package installed?)" >&2
  elif grep -q 'Exec format error' "$HX_BOOT_LOG" 2>/dev/null; then
    echo "wine-run: this machine cannot run 32-bit x86 programs, which this step needed" >&2
  else
    echo "wine-run: see the log above for the cause" >&2
  fi
}

# hx_boot MODE VERB: wineboot with MODE ("" to boot, -i to make), said as VERB when it fails.
hx_boot() { hx_three_tries "$2" hx_wine wineboot "$1"; }

# The one-time part, under hx_prepare_prefix's lock: the locale, the prefix and its settings; 1
# when a step fails (the step has said why).
hx_make_prefix() {
  : >"$HX_BOOT_LOG"
  localedef -c -i ja_JP -f UTF-8 "$HX_LOCALE_DIR/ja_JP.UTF-8" >>"$HX_BOOT_LOG" 2>&1 ||
    [ -d "$HX_LOCALE_DIR/ja_JP.UTF-8" ] || { echo "wine-run: localedef could not make ja_JP.UTF-8" >&2; return 1; }
  hx_start_server
  hx_boot -i make || return 1
  hx_reg_add 'HKCU\Software\Wine\Drivers' Graphics null || return 1
  local key
  for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
             'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
    hx_reg_add "$key" Debugger false && hx_reg_add "$key" Auto 1 || return 1
  done
  # The session that made the prefix runs with the settings it had before the ones above;
  # the next one starts fresh and reads them.
  hx_stop_server
  touch "$HX_WINE_STATE/ready"
}

# Caption buttons (close, minimise, maximise) are glyphs of Wine's symbol font, Marlett, which
# Wine ships among the fonts of its data folder. Wine 8 as run here loads none of those, only the
# prefix's own Fonts folder and the system's fonts through fontconfig; without Marlett a close box
# draws as the letter "r". So the font is copied into the prefix.
# Copied whole or not at all: a program starting meanwhile may read the folder.
hx_install_symbol_font() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  [ -f "$fonts/marlett.ttf" ] && return 0
  if [ ! -f "$HX_WINE_SYMBOL_FONT" ]; then
    echo "wine-run: no $HX_WINE_SYMBOL_FONT (package fonts-wine): caption buttons draw as letters" >&2
    return 0
  fi
  mkdir -p "$fonts"
  cp "$HX_WINE_SYMBOL_FONT" "$HX_WINE_STATE/marlett.ttf.part" && mv -f "$HX_WINE_STATE/marlett.ttf.part" "$fonts/marlett.ttf"
}

# True when the prefix needs nothing of hx_prepare_prefix.
hx_prefix_ready() { [ -f "$HX_WINE_STATE/ready" ] && [ -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; }

hx_prepare_prefix() {
  mkdir -p "$HX_LOCALE_DIR" "$XDG_DATA_HOME/Trash/files" "$XDG_DATA_HOME/Trash/info" "$HXTEST_DRIVE_Q"
  exec 9>"$HX_WINE_STATE/setup.lock"
  flock 9
  if [ ! -f "$HX_WINE_STATE/ready" ]; then
    hx_make_prefix || { flock -u 9; return 1; }
  fi
  # Outside the one-time part, so that prefixes made before drive Q: and the font existed get
  # them too.
  [ -L "$WINEPREFIX/dosdevices/q:" ] || ln -s "$HXTEST_DRIVE_Q" "$WINEPREFIX/dosdevices/q:"
  hx_install_symbol_font
  flock -u 9
}
