#!/usr/bin/env bash
# Starts or stops the Wine session of a test run: the test prefix (created once, inside the build tree), a virtual
# display when none is set, and one persistent wineserver, so that each test executable starts quickly.
# Usage: wine-session.sh start|stop <build dir>
# VORN_WINE_DIR names another folder for the session and its prefix (wine-env.sh); VORN_XVFB_SCREEN the virtual
# display's screen (1280x800x24 unless set).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="$1"
source "$here/wine-env.sh" "$2"
mkdir -p "$VORN_WINE_DIR"

ensure_prefix() {
  if [ -f "$WINEPREFIX/.vorn-ready" ]; then return; fi
  rm -rf "$WINEPREFIX"
  echo "wine-session: creating the test prefix in $WINEPREFIX"
  # wineboot also tries to set up the 32-bit side; where the kernel cannot run 32-bit programs that part fails
  # harmlessly and the 64-bit prefix is complete.
  "$VORN_WINE64" wineboot -i >"$VORN_WINE_DIR/wineboot.log" 2>&1 9>&- || true
  "$VORN_WINE64" winecfg -v win10 >>"$VORN_WINE_DIR/wineboot.log" 2>&1 9>&-
  "$VORN_WINESERVER" -w 9>&-
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-session: prefix creation failed, see $VORN_WINE_DIR/wineboot.log" >&2; exit 1; }
  touch "$WINEPREFIX/.vorn-ready"
}

# A program that crashes must end at once with its error code: Wine's default is to start its debugger, which waits
# for ever on a display nobody watches.
ensure_no_crash_debugger() {
  if [ -f "$WINEPREFIX/.vorn-no-crash-debugger" ]; then return; fi
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  "$VORN_WINE64" reg add "$key" /v Debugger /t REG_SZ /d "" /f >>"$VORN_WINE_DIR/wineboot.log" 2>&1 9>&-
  "$VORN_WINE64" reg add "$key" /v Auto /t REG_SZ /d 1 /f >>"$VORN_WINE_DIR/wineboot.log" 2>&1 9>&-
  "$VORN_WINESERVER" -w 9>&-
  touch "$WINEPREFIX/.vorn-no-crash-debugger"
}

display_works() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}

start() {
  exec 9>"$VORN_WINE_DIR/lock"
  flock 9
  if [ -f "$VORN_SESSION_FILE" ]; then
    # A session left by an interrupted run: end what it started.
    stop_session
  fi
  ensure_prefix
  ensure_no_crash_debugger
  local display="${DISPLAY:-}" xvfb_pid=""
  if ! display_works; then
    local n=91
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    setsid Xvfb ":$n" -screen 0 "${VORN_XVFB_SCREEN:-1280x800x24}" -nolisten tcp >"$VORN_WINE_DIR/xvfb.log" 2>&1 </dev/null 9>&- &
    xvfb_pid=$!
    display=":$n"
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.05
    done
  fi
  setsid "$VORN_WINESERVER" -p -f >"$VORN_WINE_DIR/wineserver.log" 2>&1 </dev/null 9>&- &
  local server_pid=$!
  cat >"$VORN_SESSION_FILE" <<EOT
export DISPLAY='$display'
VORN_XVFB_PID='$xvfb_pid'
VORN_WINESERVER_PID='$server_pid'
EOT
  # No window manager runs on the virtual display, and Wine waits 2 s for one each time it hides a window that a
  # window manager would manage. There, windows are left unmanaged and hide at once; on a real display the
  # desktop's window manager manages them as usual. This also starts the prefix's system processes now, so that
  # the first test does not pay for it.
  local managed=Y
  if [ -n "$xvfb_pid" ]; then managed=N; fi
  DISPLAY="$display" "$VORN_WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$managed" /f \
    >/dev/null 2>&1 9>&- || true
  echo "wine-session: display $display, wineserver pid $server_pid${xvfb_pid:+, Xvfb pid $xvfb_pid}"
}

# Process ids of the Windows processes running in this session's prefix (the session started every one of them).
prefix_pids() {
  local f pid
  for f in /proc/[0-9]*/environ; do
    pid="${f#/proc/}"; pid="${pid%/environ}"
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in /usr/lib/wine/*) ;; *) continue ;; esac
    if tr '\0' '\n' <"$f" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then echo "$pid"; fi
  done
}

stop_session() {
  # shellcheck disable=SC1090
  source "$VORN_SESSION_FILE"
  local pids
  pids="$(prefix_pids | grep -vx "${VORN_WINESERVER_PID:-none}" || true)"
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null || true
  fi
  if [ -n "${VORN_WINESERVER_PID:-}" ] && kill -0 "$VORN_WINESERVER_PID" 2>/dev/null; then
    kill "$VORN_WINESERVER_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$VORN_WINESERVER_PID" 2>/dev/null || break; sleep 0.05; done
  fi
  if [ -n "${VORN_XVFB_PID:-}" ] && kill -0 "$VORN_XVFB_PID" 2>/dev/null; then
    kill "$VORN_XVFB_PID" 2>/dev/null || true
  fi
  rm -f "$VORN_SESSION_FILE"
}

case "$action" in
  start) start ;;
  stop)
    exec 9>"$VORN_WINE_DIR/lock"
    flock 9
    if [ -f "$VORN_SESSION_FILE" ]; then stop_session; fi
    ;;
  *) echo "usage: $0 start|stop <build dir>" >&2; exit 2 ;;
esac
