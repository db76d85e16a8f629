#!/usr/bin/env bash
# Builds the XML reader's fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/xml/fuzz/build.sh [build dir (default build/xml-fuzz)] [seconds (default 60)]
# -timeout: one input may take at most 2 s; a quadratic path on a long line would exceed it.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../../.."
exec "$src/scripts/fuzz.sh" xml_reader_fuzz "$here/corpus" "${1:-$src/build/xml-fuzz}" "${2:-60}" \
  -max_len=262144 -rss_limit_mb=2048 -timeout=2
