#!/usr/bin/env bash
# Builds the response parser's fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/net/fuzz/build.sh [build dir (default build/net-fuzz)] [seconds (default 60)]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../../.."
exec "$src/scripts/fuzz.sh" net_response_fuzz "$here/corpus" "${1:-$src/build/net-fuzz}" "${2:-60}" \
  -max_len=8192 -rss_limit_mb=1024 -timeout=5
