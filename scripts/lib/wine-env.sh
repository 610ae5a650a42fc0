# Sourced by the scripts that run Windows programs. Gives each run a private
# Wine prefix and, without a usable display, a private Xvfb display. Every
# process started here is stopped by its id in wine_env_stop.
#
#   wine_env_start <folder> [--xvfb]   sets WINEPREFIX, DISPLAY, ... and exports them
#   wine_env_hold_desktop <exe>        starts the desktop through <exe>, which
#                                      keeps it until wine_env_stop (tests)
#   wine_env_stop                      stops Xvfb and this prefix's wine server
#   wine_runs_32bit                    true when 32-bit Windows programs run here

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
_wine_env_xvfb_pid=
_wine_env_holder_pid=

wine_env_start() {
  local dir=$1 want_xvfb=${2:-}
  mkdir -p "$dir"
  export WINEPREFIX=$dir/prefix
  export WINELOADER=$WINE64
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export LC_ALL=zh_CN.UTF-8
  # A null sound device, so that sounds really play (into nothing).
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$dir/alsa-null.conf"
  export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$dir/alsa-null.conf
  # The client's Chromium reaches loopback hosts only (tests, the demo service).
  export TALVO_CHROMIUM_LOOPBACK_ONLY=${TALVO_CHROMIUM_LOOPBACK_ONLY:-1}

  if [ "$want_xvfb" = --xvfb ] || [ -z "${DISPLAY:-}" ]; then
    local fifo=$dir/displayfd
    rm -f "$fifo"; mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    _wine_env_xvfb_pid=$!
    local n; read -r n < "$fifo"; rm -f "$fifo"
    export DISPLAY=:$n
  fi

  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w
    # No window manager under Xvfb: let Wine manage its windows itself.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    # A crashing program prints its backtrace and ends instead of waiting on
    # a crash dialog nobody sees.
    "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    "$WINESERVER" -w
  fi
  # Keep the server alive between programs, and start Wine's background
  # services with their output detached so that no caller waits on them.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_env_hold_desktop() {
  [ -f "$1" ] || return 0
  local fifo=$WINEPREFIX/../holder-ready line
  rm -f "$fifo"; mkfifo "$fifo"
  "$WINE64" "$1" </dev/null >"$fifo" 2>/dev/null &
  _wine_env_holder_pid=$!
  read -r -t 60 line < "$fifo" || echo "the desktop holder did not start" >&2
  rm -f "$fifo"
}

wine_env_stop() {
  if [ -n "$_wine_env_holder_pid" ]; then
    kill "$_wine_env_holder_pid" 2>/dev/null || true
    wait "$_wine_env_holder_pid" 2>/dev/null || true
    _wine_env_holder_pid=
  fi
  if [ -n "${WINEPREFIX:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
  fi
  if [ -n "$_wine_env_xvfb_pid" ]; then
    kill "$_wine_env_xvfb_pid" 2>/dev/null || true
    wait "$_wine_env_xvfb_pid" 2>/dev/null || true
    _wine_env_xvfb_pid=
  fi
}

wine_runs_32bit() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version </dev/null >/dev/null 2>&1
}
