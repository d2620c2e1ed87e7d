#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# missing (and those named in ORVANE_EXTRA_PACKAGES); with --show, only those
# Scripts/show.sh needs. When CI is set it also upgrades them to the newest
# versions apt has, so a machine kept from run to run tests against the
# versions a new one installs. An install prints one line; apt's and dpkg's
# messages go to out/install-deps.log (ORVANE_INSTALL_LOG names another file),
# and a failed step says so in one line naming that file and apt's last error.
#
# usage: bash Scripts/install-deps.sh [--show]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=${ORVANE_INSTALL_LOG:-$root/out/install-deps.log}

# What showing a picture needs: the build of the x86-64 image (a C++ compiler
# for configure, clang and lld-link), QEMU with OVMF, the FAT tools for the
# disk it boots, and Pillow and NumPy for the screen it saves.
SHOW_PACKAGES=(
  cmake make g++ clang lld
  qemu-system-x86 ovmf mtools dosfstools
  python3 python3-pil python3-numpy
)
# Everything the build and the tests use.
PACKAGES=(
  "${SHOW_PACKAGES[@]}"
  ninja-build llvm
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libstb-dev valgrind
  pkg-config
  u-boot-qemu u-boot-tools sbsigntool efitools openssl
  fdisk gdisk efibootmgr
  imagemagick
  dpkg-dev file
  libvips-dev libvips-tools libvips-doc liblcms2-dev libheif-examples libavif-bin libjxl-tools librsvg2-bin librsvg2-dev
  icc-profiles-free libtiff-tools libjxl-dev time libseccomp-dev
  qemu-user libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross
  lintian debhelper fakeroot
  qemu-system-arm qemu-efi-aarch64 qemu-efi-arm ovmf-ia32
  qemu-system-misc opensbi
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

installed() {
  dpkg-query -W -f='${Status}' "$1" 2> /dev/null | grep -q "install ok installed"
}

# apt-get with its messages added to the log; on failure one line naming the
# step, apt's last error and the log.
apt_step() {
  echo "\$ apt-get $*" >> "$log"
  if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "$@" >> "$log" 2>&1 < /dev/null; then
    local said
    said=$(grep -E '^(E|W): ' "$log" | tail -n 1 || true)
    echo "install-deps: apt-get $1 failed${said:+ (${said})}; its messages are in $log" >&2
    exit 1
  fi
}

show=""
[ "${1:-}" != "--show" ] || show=yes
wanted=("${PACKAGES[@]}")
[ -z "$show" ] || wanted=("${SHOW_PACKAGES[@]}")
missing=()
# shellcheck disable=SC2086  # ORVANE_EXTRA_PACKAGES: names split on blanks
for package in "${wanted[@]}" ${ORVANE_EXTRA_PACKAGES:-}; do
  installed "$package" || missing+=("$package")
done
# clang's sanitizer and libFuzzer runtimes (the fuzz build, not showing) come
# in a package named after clang's major version: the installed clang's, or
# else the one apt is about to install.
runtimes=""
if [ -z "$show" ] && command -v clang > /dev/null; then
  runtimes=libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev
  installed "$runtimes" || missing+=("$runtimes")
fi
upgrade=${CI:+yes}
[ ${#missing[@]} -eq 0 ] && [ -z "$upgrade" ] && exit 0

mkdir -p "$(dirname "$log")"
: > "$log"
also=""
[ -n "$runtimes$show" ] || also=" and clang's runtimes"
[ -z "$upgrade" ] || also="$also, upgrading the others to their newest versions (CI is set)"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}$also (messages in $log)"
else
  echo "Upgrading the packages to their newest versions (CI is set; messages in $log)"
fi
apt_step update
if [ -z "$runtimes$show" ]; then
  major=$(apt-cache policy clang | sed -n 's/^ *Candidate: \([0-9]*:\)\{0,1\}\([0-9][0-9]*\).*/\2/p')
  if [ -z "$major" ]; then
    echo "install-deps: apt has no clang to install; its messages are in $log" >&2
    exit 1
  fi
  runtimes=libclang-rt-$major-dev
  missing+=("$runtimes")
fi
[ ${#missing[@]} -eq 0 ] || apt_step install -y --no-install-recommends "${missing[@]}"
if [ -n "$upgrade" ]; then
  # shellcheck disable=SC2086  # ORVANE_EXTRA_PACKAGES and runtimes: names split on blanks
  apt_step install -y --no-install-recommends --only-upgrade "${wanted[@]}" ${ORVANE_EXTRA_PACKAGES:-} $runtimes
fi
