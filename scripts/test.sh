#!/usr/bin/env bash
# The project's test command: sets the machine up, builds every build and runs every test, then prints one
# summary that ends in a line "N passed, N failed".
#
#   native       host g++, the portable modules                         tests run natively
#   native-asan  the same with AddressSanitizer and UBSan               tests run natively
#   native-tsan  the same with ThreadSanitizer                          the threaded tests (label "threads")
#   win64        the Windows sources, 64-bit                            tests run under Wine
#   win32        the shipped 32-bit program and its tests               tests run under Wine where the kernel
#                                                                       can run 32-bit programs
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

jobs="${VORN_JOBS:-2}"
results="$root/build/test-results"
rm -rf "$results"
mkdir -p "$results"
status=0
presets="${VORN_PRESETS:-native native-asan native-tsan win64 win32}"

vorn_can_run_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

for preset in $presets; do
  log="$results/$preset.build.log"
  echo "== $preset: configure and build"
  targets=()
  # The ThreadSanitizer build is only for the threaded tests.
  [ "$preset" = native-tsan ] && targets=(--target vorn_threads_tests)
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"; } >"$log" 2>&1; then
    tail -40 "$log"
    echo "$preset: build FAILED (log: $log)"
    echo "build $preset" >>"$results/build-failures"
    status=1
    continue
  fi
  if grep -q "warning:" "$log"; then
    grep "warning:" "$log" | head -20
    echo "$preset: the build has warnings"
    echo "build $preset (warnings)" >>"$results/build-failures"
    status=1
  fi
  args=()
  case "$preset" in
    native-tsan) args=(-L threads) ;;
    win32)
      if ! vorn_can_run_32bit; then
        echo "$preset: built; its tests are not run: this machine's kernel cannot run 32-bit programs (IA-32"
        echo "$preset: emulation is off), so Wine cannot start them. The same sources' tests ran in the win64 build."
        continue
      fi
      ;;
  esac
  echo "== $preset: tests"
  mkdir -p "$results/$preset"
  if ! GTEST_OUTPUT="xml:$results/$preset/" ctest --preset "$preset" -j "$jobs" "${args[@]}" \
       --output-junit "$results/$preset.ctest.xml" >"$results/$preset.ctest.log" 2>&1; then
    status=1
  fi
  grep -aE "tests passed|FAILED|Failed|\*\*\*|Timeout|Not Run" "$results/$preset.ctest.log" | head -40
  # What a failing test said: Python's FAIL/ERROR lines and assertion texts, GoogleTest's failure lines.
  grep -aE "^(FAIL|ERROR): |AssertionError|: Failure$|Expected|Which is|Value of|Actual:|Error:" \
    "$results/$preset.ctest.log" | head -40
done

python3 "$root/scripts/test-summary.py" "$results" || status=1
exit $status
