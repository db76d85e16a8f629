#!/usr/bin/env bash
# Installs everything the builds, tests and benchmarks need, from Debian's packages only.
# Idempotent: when every package is already there it does nothing and prints nothing.
set -euo pipefail

PACKAGES=(
  # toolchains and build tools
  build-essential cmake ninja-build clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  # libraries (native build, header-only ones also used by the cross build)
  googletest libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libssl-dev
  # signatures of the automatic update (native and both MinGW builds), and the signing tool of the tests
  libgcrypt20-dev libgcrypt-mingw-w64-dev minisign
  # benchmark peers only
  libpugixml-dev libtinyxml2-dev pkg-config
  # the data set over SQLite (native build) and its benchmark peer; the e-mail check's fuzzing oracle
  libsqlite3-dev sqlite3 libpcre2-dev
  # the Windows Installer package (wixl, msiinfo) and its Authenticode signatures
  wixl msitools osslsigncode
  # Wine and the virtual display; the locale sources of the locale tests (localedef)
  wine wine64 wine32:i386 xvfb x11-utils imagemagick locales
  # test peers
  openssl tinyproxy dante-server python3 curl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
installed="$(dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' 2>/dev/null | grep ' install ok installed$' | cut -d' ' -f1)"
native_arch="$(dpkg --print-architecture)"
for p in "${PACKAGES[@]}"; do
  case "$p" in
    *:*) want="$p" ;;
    *) want="$p:$native_arch" ;;
  esac
  if ! grep -qxF -e "$want" -e "${want%:*}:all" <<<"$installed"; then
    missing+=("$p")
  fi
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  missing+=(wine32:i386)
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
# tinyproxy and danted come with system services that the tests do not use; the tests start their own instances.
for svc in tinyproxy danted; do
  if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now "$svc" >/dev/null 2>&1 || true; fi
done
echo "setup: done"
