#!/usr/bin/env bash
# Runs a Windows executable of the build under Wine; CMake's cross-compiling emulator for the Windows builds.
# Uses the test run's session (see wine-session.sh) when one is up, otherwise starts one for this call only.
# The program's exit code is passed through.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="$1"
shift

build_dir="${VORN_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
  d="$(cd "$(dirname "$exe")" && pwd)"
  while [ "$d" != "/" ] && [ ! -f "$d/CMakeCache.txt" ]; do d="$(dirname "$d")"; done
  if [ ! -f "$d/CMakeCache.txt" ]; then
    # Without a build directory the session (and a new Wine prefix) would be made at the file system's root.
    echo "wine-run: $exe is not inside a build directory; set VORN_BUILD_DIR to the build whose session to use" >&2
    exit 2
  fi
  build_dir="$d"
fi
source "$here/wine-env.sh" "$build_dir"

own_session=0
if [ ! -f "$VORN_SESSION_FILE" ]; then
  "$here/wine-session.sh" start "$build_dir" >/dev/null || exit 1
  own_session=1
fi
# shellcheck disable=SC1090
source "$VORN_SESSION_FILE"

# GoogleTest's XML report path: a Unix path becomes the same path on Wine's Z: drive.
if [[ "${GTEST_OUTPUT:-}" == xml:/* ]]; then
  export GTEST_OUTPUT="xml:Z:${GTEST_OUTPUT#xml:}"
fi

# The loader follows the executable's machine type: 0x8664 (x86-64) or 0x14c (i386).
machine="$(od -An -tx2 -j "$(( $(od -An -tu4 -j 60 -N4 "$exe") + 4 ))" -N2 "$exe" | tr -d ' ')"
loader="$VORN_WINE64"
if [ "$machine" = "014c" ]; then
  loader=/usr/lib/wine/wine
  if ! vorn_can_run_32bit; then
    echo "wine-run: this machine cannot run 32-bit programs (the kernel's IA-32 emulation is off): $exe" >&2
    [ $own_session -eq 1 ] && "$here/wine-session.sh" stop "$build_dir"
    exit 125
  fi
fi

"$loader" "$exe" "$@"
rc=$?
if [ $own_session -eq 1 ]; then "$here/wine-session.sh" stop "$build_dir"; fi
exit $rc
