# Shared settings of the Wine scripts; sourced, not run.
# Usage: source wine-env.sh <build dir>
VORN_BUILD_DIR="$(cd "$1" && pwd)"
# A test that needs a session of its own (another screen size, registry changes that others must not see) names
# another folder for it in VORN_WINE_DIR.
VORN_WINE_DIR="${VORN_WINE_DIR:-$VORN_BUILD_DIR/wine}"
export WINEPREFIX="$VORN_WINE_DIR/prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
VORN_WINE64=/usr/lib/wine/wine64
VORN_WINESERVER=/usr/lib/wine/wineserver
VORN_SESSION_FILE="$VORN_WINE_DIR/session.env"

# True when this machine can run 32-bit programs (Wine's 32-bit loader needs the kernel's IA-32 emulation).
vorn_can_run_32bit() {
  /usr/lib/wine/wine --version >/dev/null 2>&1
}
