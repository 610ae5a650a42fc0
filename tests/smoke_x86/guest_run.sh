# The smoke guest's job, run by its init from the shared folder (as run.sh).
# "prepare" (in the shared file "mode") creates the 32-bit Wine prefix that the
# image keeps; "smoke" copies the viewer from the shared folder and runs
# driver.py, whose results and screen dumps land in the shared folder's out/.
set -u
SHARE=/mnt/share
MODE=$(cat "$SHARE/mode" 2>/dev/null || echo smoke)
now() { cut -d' ' -f1 /proc/uptime; }
echo "guest: up at $(now) s, kernel $(uname -r), mode $MODE"

export WINEPREFIX=/root/pfx32 WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=:99 LC_ALL=C.UTF-8
# Sound goes nowhere: to the kernel's dummy sound card, which keeps time as a
# real one does (ALSA's null device swallows a whole clip at once, and a player
# following it races to the end), else to ALSA's null device.
if modprobe snd-dummy 2>/dev/null && [ -e /dev/snd/pcmC0D0p ]; then
  echo "guest: sound to the dummy sound card"
else
  echo "guest: no dummy sound card; sound to ALSA's null device"
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >/tmp/alsa-null.conf
  export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:/tmp/alsa-null.conf
fi

Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 120); do [ -S /tmp/.X11-unix/X99 ] && break; sleep 0.5; done
if [ ! -S /tmp/.X11-unix/X99 ]; then
  echo "guest: Xvfb did not start"; cat /tmp/xvfb.log; exit 1
fi
echo "guest: Xvfb ready at $(now) s"

rc=0
case $MODE in
  prepare)
    rm -rf "$WINEPREFIX"
    wine wineboot -i </dev/null >/tmp/wineboot.log 2>&1
    wineserver -w
    # No window manager on Xvfb: Wine places its windows itself. A crash
    # prints its backtrace instead of waiting on a dialog.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    wineserver -w
    if [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/system32" ]; then
      echo "prepare: ok at $(now) s ($(du -sm "$WINEPREFIX" | cut -f1) MB prefix)"
    else
      echo "prepare: no Wine prefix was created"; tail -20 /tmp/wineboot.log; rc=1
    fi
    ;;
  smoke)
    rm -rf /tmp/app "$SHARE/out"; mkdir -p "$SHARE/out"
    cp -r "$SHARE/app" /tmp/app
    wineserver -p
    python3 "$SHARE/driver.py" --app /tmp/app --out "$SHARE/out" || rc=$?
    wineserver -k 2>/dev/null
    echo "smoke: driver ended with $rc at $(now) s"
    ;;
  *)
    echo "guest: unknown mode $MODE"; rc=1 ;;
esac
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
echo "guest: done ($rc)"
