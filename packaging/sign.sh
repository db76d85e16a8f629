#!/usr/bin/env bash
# Signs a program or a Windows Installer package in place with an Authenticode signature (osslsigncode, SHA-256).
#
#   sign.sh (--pkcs12 <file> | --cert <chain.pem> --key <key.pem>) [--password-file <file>]
#           [--timestamp <url>] [--name <description>] [--url <address>] <file>
#
# The key's password, when it has one, is read from --password-file, else from the environment variable
# ORVEL_SIGN_PASSWORD; it is handed to osslsigncode on its standard input, never on a command line.
set -euo pipefail

args=()
password_file=""
while [ $# -gt 1 ]; do
  case "$1" in
    --pkcs12) args+=(-pkcs12 "$2") ;;
    --cert) args+=(-certs "$2") ;;
    --key) args+=(-key "$2") ;;
    --password-file) password_file="$2" ;;
    --timestamp) args+=(-ts "$2") ;;
    --name) args+=(-n "$2") ;;
    --url) args+=(-i "$2") ;;
    *) echo "sign.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 1 ] || { echo "usage: sign.sh (--pkcs12 F | --cert F --key F) [options] <file>" >&2; exit 2; }
file="$1"

signed="$(mktemp "$file.signing.XXXXXX")"
trap 'rm -f "$signed"' EXIT
rm -f "$signed"  # osslsigncode writes a new file
run() { osslsigncode sign "${args[@]}" -h sha256 "$@" -in "$file" -out "$signed" >/dev/null; }
if [ -n "$password_file" ]; then
  run -readpass "$password_file"
elif [ -n "${ORVEL_SIGN_PASSWORD:-}" ]; then
  printf '%s' "$ORVEL_SIGN_PASSWORD" | run -readpass /dev/stdin
else
  run
fi
mv -f "$signed" "$file"
trap - EXIT
