#!/usr/bin/env bash
# Makes the locale files that the locale tests give to Wine (through LOCPATH), with localedef of Debian's locales
# package, each once. Usage: make_locales.sh <folder> <locale> ... (names such as en_US; made as <locale>.UTF-8)
set -euo pipefail
dir="$1"
shift
mkdir -p "$dir"
for locale in "$@"; do
  if [ ! -d "$dir/$locale.UTF-8" ]; then
    localedef -i "$locale" -f UTF-8 "$dir/$locale.UTF-8.partial"
    mv "$dir/$locale.UTF-8.partial" "$dir/$locale.UTF-8"
  fi
done
