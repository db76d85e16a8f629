#!/usr/bin/env bash
# Builds the e-mail check's differential fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/validators/fuzz/build.sh [build dir (default build/email-fuzz)] [seconds (default 60)]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../../.."
exec "$src/scripts/fuzz.sh" email_check_fuzz "$here/corpus" "${1:-$src/build/email-fuzz}" "${2:-60}" \
  -max_len=300 -len_control=0 -timeout=2
