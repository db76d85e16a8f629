#!/usr/bin/env bash
# Builds the XML reader's fuzz target with clang and libFuzzer in its own build tree, then runs it.
# Usage: framework/xml/fuzz/build.sh [build dir (default build/xml-fuzz)] [seconds (default 60)]
# The normal g++ builds do not build this target; only a clang build of the tree does.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="${1:-$src/build/xml-fuzz}"
seconds="${2:-60}"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$build" -j2 --target xml_reader_fuzz
corpus="$build/xml-fuzz-corpus"
mkdir -p "$corpus"
cp -n "$src/framework/xml/fuzz/corpus/"* "$corpus/"
# -timeout: one input may take at most 2 s; a quadratic path on a long line would exceed it.
"$build/framework/xml/fuzz/xml_reader_fuzz" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 \
  -timeout=2 "$corpus"
