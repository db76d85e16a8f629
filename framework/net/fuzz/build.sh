#!/usr/bin/env bash
# Builds the response parser's fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/net/fuzz/build.sh [build dir (default build/net-fuzz)] [seconds (default 60)]
# The normal g++ builds do not build this target; only a clang build of the tree does.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="${1:-$src/build/net-fuzz}"
seconds="${2:-60}"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$build" -j2 --target net_response_fuzz
corpus="$build/net-fuzz-corpus"
mkdir -p "$corpus"
cp -n "$src/framework/net/fuzz/corpus/"* "$corpus/"
"$build/framework/net/fuzz/net_response_fuzz" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=1024 \
  -timeout=5 "$corpus"
