#!/usr/bin/env bash
# Builds the validators' differential fuzz targets with clang and libFuzzer in their own build tree, then runs each
# for the time given: the e-mail check (seeds in corpus/), then the telephone checks (seeds in phone-corpus/).
# Usage: framework/validators/fuzz/build.sh [build dir (default build/validators-fuzz)] [seconds per target (default 60)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../../.."
build="${1:-$src/build/validators-fuzz}"
seconds="${2:-60}"
"$src/scripts/fuzz.sh" email_check_fuzz "$here/corpus" "$build" "$seconds" -max_len=300 -len_control=0 -timeout=2
"$src/scripts/fuzz.sh" phone_check_fuzz "$here/phone-corpus" "$build" "$seconds" -max_len=64 -timeout=2
