#!/usr/bin/env bash
# Builds the INI reader's fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/core/fuzz/build.sh [build dir (default build/ini-fuzz)] [seconds (default 60)]
# -timeout: one input may take at most 2 s; a quadratic path over many lines would exceed it.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../../.."
exec "$src/scripts/fuzz.sh" ini_reader_fuzz "$here/corpus" "${1:-$src/build/ini-fuzz}" "${2:-60}" \
  -max_len=131072 -rss_limit_mb=2048 -timeout=2
