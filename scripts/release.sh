#!/usr/bin/env bash
# The release command: builds the shipped 32-bit program and its package in a build of its own, signs what it
# can, and writes into one folder what goes on the download server, laid out as the server serves it: the package
# where the manifest's URL points, the update manifest autoupdate.ini and its minisign signature
# autoupdate.ini.minisig where the program looks for them (ORVEL_UPDATE_URL), each under its host's name.
#
#   scripts/release.sh --key <minisign secret key> --url <download folder URL> [--version <a.b.c.d>] [--out <folder>]
#                      [--build-dir <folder>] [--password-file <file>] [--install] [--allow-warnings] [-D NAME=VALUE ...]
#   scripts/release.sh manifest --key <minisign secret key> --url <download folder URL> --package <msi>
#                      [--out <folder>] [--password-file <file>] [--public-key <base64 key>]
#
# --url is the folder the package is downloaded from; the manifest's URL is that folder + the package's name.
# --version (or the environment variable ORVEL_VERSION) is the release's version: the program's, the package's and
# the manifest's; without it the project's default. -D values go to CMake (deployment values, ORVEL_SIGN_* for
# Authenticode). The minisign key's password, when it has one, is read from --password-file, else from the
# environment variable ORVEL_MINISIGN_PASSWORD, else minisign asks for it; it never appears on a command line.
# The second form writes only the manifest and its signature, beside the package, for a package made before.
#
# Only what a release needs is required (the 32-bit MinGW toolchain, CMake and Ninja, wixl and msitools, minisign,
# the header libraries and GoogleTest's sources that the build configures with, Python 3, osslsigncode to sign):
# what is missing is named, and --install installs just that from Debian's packages. The release refuses, unless
# --allow-warnings is given, a deployment value still at its placeholder (the reserved .example domain, the update
# key whose secret was never kept), an update address or download folder over plain http, and code signing without
# a time-stamp server. VORN_JOBS sets the build's parallel jobs (2 unless set).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() { sed -n '7,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "release: $*" >&2; exit 1; }

mode=release
if [ "${1:-}" = manifest ]; then mode=manifest; shift; fi
key="" url="" out="" build_dir="$root/build/release-win32" password_file="" package="" public_key=""
version="${ORVEL_VERSION:-}" install=0 allow_warnings=0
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
    --version) version="$2"; shift 2 ;;
    --install) install=1; shift ;;
    --allow-warnings) allow_warnings=1; shift ;;
    -D) cmake_args+=("-D$2"); shift 2 ;;
    -D*) cmake_args+=("$1"); shift ;;
    *) usage ;;
  esac
done
[ -n "$key" ] && [ -n "$url" ] || usage
[ -f "$key" ] || fail "no minisign secret key at $key"
[ -z "$password_file" ] || [ -f "$password_file" ] || fail "no password file at $password_file"
if [ -n "$version" ] && ! [[ "$version" =~ ^[0-9]+(\.[0-9]+){1,3}$ ]]; then
  fail "the version \"$version\" is not two to four numbers separated by full stops"
fi
# The paths as given, wherever the script goes.
key="$(realpath "$key")"
build_dir="$(realpath -m "$build_dir")"
[ -z "$out" ] || out="$(realpath -m "$out")"
[ -z "$password_file" ] || password_file="$(realpath "$password_file")"
[ -z "$package" ] || package="$(realpath -m "$package")"

# What a release needs: "what to look for|the Debian package that brings it" (a command, or a file's path).
needs=(
  "cmake|cmake" "ninja|ninja-build" "i686-w64-mingw32-g++-posix|g++-mingw-w64-i686-posix"
  "/usr/share/mingw-w64/include/windows.h|mingw-w64-i686-dev" "/usr/i686-w64-mingw32/lib/libgcrypt.a|libgcrypt-mingw-w64-dev"
  "/usr/src/googletest/CMakeLists.txt|googletest" "/usr/include/nlohmann/json.hpp|nlohmann-json3-dev"
  "/usr/include/fmt/core.h|libfmt-dev" "wixl|wixl" "msiinfo|msitools" "minisign|minisign" "python3|python3"
  "sha256sum|coreutils" "realpath|coreutils"
)
# Says what is missing of what a release needs, and installs it with --install.
check_tools() {
  local missing=() entry what pkg
  for entry in "${needs[@]}" "$@"; do
    what="${entry%%|*}" pkg="${entry#*|}"
    if [[ "$what" == /* ]]; then [ -e "$what" ] && continue; else command -v "$what" >/dev/null 2>&1 && continue; fi
    [[ " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$install" = 1 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "release: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    return 0
  fi
  fail "a release needs these Debian packages, which are missing: ${missing[*]}" \
       "(apt-get install ${missing[*]}, or run this command with --install)"
}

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

# The folder under the output that a URL's folder is served from: <host>/<path>.
served_folder() {
  local rest="${1#*://}"
  rest="${rest%%[?#]*}"
  echo "$out/${rest%/}"
}

# The manifest of a package: its version is the package's ProductVersion (the project version it was built with).
# The package goes into the first folder, the manifest and its signature into the second.
write_manifest() {
  local msi="$1" folder="$2" manifest_folder="$3" manifest_name="${4:-autoupdate.ini}" version name
  version="$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')"
  [ -n "$version" ] || fail "$msi has no ProductVersion"
  name="OrvelAssistance-$version.msi"
  mkdir -p "$folder" "$manifest_folder"
  if [ "$(realpath "$msi")" != "$(realpath -m "$folder/$name")" ]; then cp -f "$msi" "$folder/$name"; fi
  local ini="$manifest_folder/$manifest_name"
  {
    echo "[OrvelAssistance]"
    echo "Version=$version"
    echo "URL=$url/$name"
    echo "Params=/qn"
    echo "SHA256=$(sha256sum <"$folder/$name" | cut -d' ' -f1)"
    echo "Size=$(stat -c %s "$folder/$name")"
  } >"$ini"
  rm -f "$ini.minisig"
  # A manifest that is not signed as the program wants it is not left behind to be uploaded.
  refuse() { rm -f "$ini" "$ini.minisig"; fail "$@"; }
  minisign_with_password -S -s "$key" -m "$ini" -x "$ini.minisig" -t "OrvelAssistance $version" >/dev/null ||
    refuse "signing the manifest failed"
  # The program takes only a manifest that its compiled key verifies.
  if [ -n "$public_key" ]; then
    minisign -V -q -P "$public_key" -m "$ini" -x "$ini.minisig" ||
      refuse "the manifest's signature does not verify with the program's key ($public_key): build with" \
             "-DORVEL_UPDATE_PUBLIC_KEY=<the second line of the .pub file of $key>"
  fi
  echo "release: $folder/$name (version $version)"
  echo "release: $ini and $ini.minisig"
}

if [ "$mode" = manifest ]; then
  [ -n "$package" ] || usage
  [ -f "$package" ] || fail "no package at $package"
  check_tools
  folder="${out:-$(dirname "$package")}"
  write_manifest "$package" "$folder" "$folder"
  exit 0
fi

cd "$root"
[ -z "$version" ] || cmake_args+=("-DORVEL_VERSION=$version")
signing=()
for arg in "${cmake_args[@]}"; do
  case "$arg" in -DORVEL_SIGN_PKCS12=?* | -DORVEL_SIGN_CERT=?*) signing=("osslsigncode|osslsigncode") ;; esac
done
check_tools "${signing[@]}"
out="${out:-$root/build/release}"
echo "release: configuring $build_dir"
cmake --preset win32 -B "$build_dir" "${cmake_args[@]}" >/dev/null
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
public_key="$(cache_value ORVEL_UPDATE_PUBLIC_KEY)"

# What a deployment must not ship by mistake.
warnings=()
for name in ORVEL_SUPPORT_EMAIL ORVEL_WEB_SITE ORVEL_SHORT_LINK_HOST ORVEL_UPDATE_URL VORN_INTERNET_PROBE_URL; do
  value="$(cache_value "$name")"
  [[ "$value" == *.example* ]] && warnings+=("$name is still the placeholder \"$value\" (the reserved .example domain)")
done
[[ "$url" == *.example* ]] && warnings+=("the download folder \"$url\" is in the reserved .example domain")
[ "$public_key" = "RWQt52+MZuy/scGIrXJKWPbz1Pi86Tgd893bwOEWkBPD7apHe9jilwmY" ] &&
  warnings+=("ORVEL_UPDATE_PUBLIC_KEY is the placeholder key, whose secret was never kept: no update would verify")
update_url="$(cache_value ORVEL_UPDATE_URL)"
[[ "$update_url" == http://* ]] && warnings+=("the update address \"$update_url\" is plain http")
[[ "$url" == http://* ]] && warnings+=("the download folder \"$url\" is plain http")
if [ -n "$(cache_value ORVEL_SIGN_PKCS12)$(cache_value ORVEL_SIGN_CERT)" ]; then
  [ -n "$(cache_value ORVEL_SIGN_TIMESTAMP_URL)" ] ||
    warnings+=("code signing has no time-stamp server (ORVEL_SIGN_TIMESTAMP_URL): the signatures end with the certificate")
fi
for w in "${warnings[@]}"; do echo "release: warning: $w" >&2; done
if [ ${#warnings[@]} -gt 0 ] && [ "$allow_warnings" != 1 ]; then
  fail "refused for the warnings above (give --allow-warnings to release all the same)"
fi

echo "release: building $build_dir"
cmake --build "$build_dir" --target orvel_msi -j "${VORN_JOBS:-2}"
if [ -n "$(cache_value ORVEL_SIGN_PKCS12)$(cache_value ORVEL_SIGN_CERT)" ]; then
  echo "release: the program and the package carry Authenticode signatures"
else
  echo "release: no code-signing certificate configured (ORVEL_SIGN_*): the program and the package are unsigned"
fi
update_name="${update_url##*/}"
write_manifest "$build_dir/packaging/OrvelAssistance.msi" "$(served_folder "$url")" \
  "$(served_folder "$(dirname "$update_url")")" "${update_name%%[?#]*}"
