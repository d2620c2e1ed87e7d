#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when missing.
set -euo pipefail

PACKAGES=(
  cmake make ninja-build g++ clang lld llvm
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libstb-dev valgrind
  pkg-config libspng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev
  qemu-system-x86 ovmf u-boot-qemu u-boot-tools mtools dosfstools sbsigntool efitools openssl
  imagemagick python3 python3-pil python3-numpy
  dpkg-dev file
  libvips-dev libvips-tools libvips-doc liblcms2-dev libheif-examples libavif-bin libjxl-tools librsvg2-bin
  icc-profiles-free libtiff-tools libjxl-dev time
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=no

# Installs those of the named packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ "$updated" = no ]; then
    $SUDO apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${PACKAGES[@]}"

# clang's sanitizer and libFuzzer runtimes (the fuzz build) come in a package
# named after clang's major version: the one of the clang installed here.
CLANG_MAJOR=$(clang -dumpversion | cut -d. -f1)
install_missing "libclang-rt-$CLANG_MAJOR-dev"
