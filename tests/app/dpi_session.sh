#!/usr/bin/env bash
# Runs the high-DPI test in a Wine session of its own: a prefix beside the build's test prefix (made once), a
# virtual display large enough for the window at 192 DPI (1600 x 960), and a wineserver of its own, so that the
# resolution the test writes to the registry reaches no other test. Usage: dpi_session.sh <build dir> <test exe>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)"
build_dir="$(cd "$1" && pwd)"
exe="$2"
shift 2
export VORN_BUILD_DIR="$build_dir"
export VORN_WINE_DIR="$build_dir/wine-dpi"
export VORN_XVFB_SCREEN=2048x1536x24
# The session's own virtual display, even where a desktop is at hand.
unset DISPLAY
"$here/wine-session.sh" start "$build_dir" || exit 1
"$here/wine-run.sh" "$exe" "$@"
rc=$?
"$here/wine-session.sh" stop "$build_dir"
exit $rc
