#!/usr/bin/env bash
# Builds one libFuzzer target of the tree with clang in a build tree of its own, then runs it on a copy of its seed
# corpus. The normal g++ builds do not build fuzz targets; only a clang build of the tree does.
# Usage: scripts/fuzz.sh <target> <seed corpus folder> <build dir> <seconds> [libFuzzer options ...]
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="$1"
seeds="$2"
build="$3"
seconds="$4"
shift 4
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$build" -j2 --target "$target"
corpus="$build/$target-corpus"
mkdir -p "$corpus"
cp -n "$seeds/"* "$corpus/"
exe="$(find "$build" -type f -name "$target" -perm -u+x | head -1)"
"$exe" -max_total_time="$seconds" "$@" "$corpus"
