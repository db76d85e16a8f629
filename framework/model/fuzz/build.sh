#!/usr/bin/env bash
# Builds the model JSON reader's fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/model/fuzz/build.sh [build dir (default build/model-fuzz)] [seconds (default 60)]
# -timeout: one input may take at most 2 s; -max_len leaves room for deep nesting (a few bytes a level).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../../.."
exec "$src/scripts/fuzz.sh" model_json_fuzz "$here/corpus" "${1:-$src/build/model-fuzz}" "${2:-60}" \
  -max_len=65536 -rss_limit_mb=2048 -timeout=2
