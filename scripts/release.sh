#!/usr/bin/env bash
# The release command: builds the shipped 32-bit program and its package in a build of its own, signs what it
# can, and writes into one folder what goes on the download server: the package, the update manifest
# autoupdate.ini and its minisign signature autoupdate.ini.minisig.
#
#   scripts/release.sh --key <minisign secret key> --url <download folder URL> [--out <folder>]
#                      [--build-dir <folder>] [--password-file <file>] [-D NAME=VALUE ...]
#   scripts/release.sh manifest --key <minisign secret key> --url <download folder URL> --package <msi>
#                      [--out <folder>] [--password-file <file>] [--public-key <base64 key>]
#
# --url is the folder the package is downloaded from; the manifest's URL is that folder + the package's name.
# -D values go to CMake (deployment values, ORVEL_SIGN_* for Authenticode). The minisign key's password, when it
# has one, is read from --password-file, else from the environment variable ORVEL_MINISIGN_PASSWORD, else minisign
# asks for it; it never appears on a command line. The second form writes only the manifest and its signature for
# a package made before (the release's last step).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() { sed -n '6,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "release: $*" >&2; exit 1; }

mode=release
if [ "${1:-}" = manifest ]; then mode=manifest; shift; fi
key="" url="" out="" build_dir="$root/build/release-win32" password_file="" package="" public_key=""
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --url) url="${2%/}"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --password-file) password_file="$2"; shift 2 ;;
    --package) package="$2"; shift 2 ;;
    --public-key) public_key="$2"; shift 2 ;;
    -D) cmake_args+=("-D$2"); shift 2 ;;
    -D*) cmake_args+=("$1"); shift ;;
    *) usage ;;
  esac
done
[ -n "$key" ] && [ -n "$url" ] || usage
[ -f "$key" ] || fail "no minisign secret key at $key"
[ -z "$password_file" ] || [ -f "$password_file" ] || fail "no password file at $password_file"
# The paths as given, wherever the script goes.
key="$(realpath "$key")"
build_dir="$(realpath -m "$build_dir")"
[ -z "$out" ] || out="$(realpath -m "$out")"
[ -z "$password_file" ] || password_file="$(realpath "$password_file")"
[ -z "$package" ] || package="$(realpath -m "$package")"

# Runs minisign with the key's password on its standard input, when one is given.
minisign_with_password() {
  if [ -n "$password_file" ]; then
    minisign "$@" <"$password_file"
  elif [ -n "${ORVEL_MINISIGN_PASSWORD:-}" ]; then
    printf '%s\n' "$ORVEL_MINISIGN_PASSWORD" | minisign "$@"
  else
    minisign "$@"
  fi
}

# The manifest of a package: its version is the package's ProductVersion (the project version it was built with).
write_manifest() {
  local msi="$1" folder="$2" version name
  version="$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')"
  [ -n "$version" ] || fail "$msi has no ProductVersion"
  name="OrvelAssistance-$version.msi"
  mkdir -p "$folder"
  if [ "$(realpath "$msi")" != "$(realpath -m "$folder/$name")" ]; then cp -f "$msi" "$folder/$name"; fi
  {
    echo "[OrvelAssistance]"
    echo "Version=$version"
    echo "URL=$url/$name"
    echo "Params=/qn"
    echo "SHA256=$(sha256sum <"$folder/$name" | cut -d' ' -f1)"
    echo "Size=$(stat -c %s "$folder/$name")"
  } >"$folder/autoupdate.ini"
  rm -f "$folder/autoupdate.ini.minisig"
  # A manifest that is not signed as the program wants it is not left behind to be uploaded.
  refuse() { rm -f "$folder/autoupdate.ini" "$folder/autoupdate.ini.minisig"; fail "$@"; }
  minisign_with_password -S -s "$key" -m "$folder/autoupdate.ini" -x "$folder/autoupdate.ini.minisig" \
    -t "OrvelAssistance $version" >/dev/null || refuse "signing the manifest failed"
  # The program takes only a manifest that its compiled key verifies.
  if [ -n "$public_key" ]; then
    minisign -V -q -P "$public_key" -m "$folder/autoupdate.ini" -x "$folder/autoupdate.ini.minisig" ||
      refuse "the manifest's signature does not verify with the program's key ($public_key): build with" \
             "-DORVEL_UPDATE_PUBLIC_KEY=<the second line of the .pub file of $key>"
  fi
  echo "release: $folder/$name, autoupdate.ini and autoupdate.ini.minisig (version $version)"
}

if [ "$mode" = manifest ]; then
  [ -n "$package" ] || usage
  [ -f "$package" ] || fail "no package at $package"
  write_manifest "$package" "${out:-$(dirname "$package")}"
  exit 0
fi

cd "$root"
bash scripts/setup.sh
out="${out:-$root/build/release}"
echo "release: configuring and building $build_dir"
cmake --preset win32 -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --target orvel_msi -j "${VORN_JOBS:-2}"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
public_key="$(cache_value ORVEL_UPDATE_PUBLIC_KEY)"
if [ -n "$(cache_value ORVEL_SIGN_PKCS12)$(cache_value ORVEL_SIGN_CERT)" ]; then
  echo "release: the program and the package carry Authenticode signatures"
else
  echo "release: no code-signing certificate configured (ORVEL_SIGN_*): the program and the package are unsigned"
fi
write_manifest "$build_dir/packaging/OrvelAssistance.msi" "$out"
