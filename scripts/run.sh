#!/usr/bin/env bash
# The project's run command: sets the machine up, builds the program and starts OrvelAssistance.exe under Wine.
# With a usable X display ($DISPLAY) the program runs there until it exits. Without one it runs on a virtual
# display; after it has started, a screenshot of the screen is saved and its path printed, and the program is
# ended again.
# The shipped build is the 32-bit one; where this machine's kernel cannot run 32-bit programs, the 64-bit build
# of the same sources is started instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

preset=win32
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "run: this machine cannot run 32-bit programs (the kernel's IA-32 emulation is off); starting the 64-bit build"
  preset=win64
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${VORN_JOBS:-2}" --target OrvelAssistance >/dev/null
build="$root/build/$preset"
exe="$build/app/OrvelAssistance.exe"

interactive=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then interactive=1; fi

"$root/scripts/wine-session.sh" start "$build" >/dev/null
trap '"$root/scripts/wine-session.sh" stop "$build"' EXIT
source "$build/wine/session.env"

if [ $interactive -eq 1 ]; then
  echo "run: starting $exe on $DISPLAY"
  "$root/scripts/wine-run.sh" "$exe" "$@"
  exit $?
fi

echo "run: no display; starting $exe on the virtual display $DISPLAY"
"$root/scripts/wine-run.sh" "$exe" "$@" &
pid=$!
sleep "${VORN_RUN_SECONDS:-5}"
shot="$root/build/screenshot.png"
import -display "$DISPLAY" -window root "$shot"
echo "run: screenshot saved to $shot"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
