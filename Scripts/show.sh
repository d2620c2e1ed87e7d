#!/usr/bin/env bash
# Installs what showing needs, builds Orvane.efi, boots UEFI firmware (OVMF) in
# QEMU and runs Orvane on a picture: prints the console lines and the exit
# status and saves the screen as out/screen.png in the folder it is run in
# (with the build's and the install's messages, out/build.log and
# out/install-deps.log).
#
# usage: bash Scripts/show.sh [PICTURE.bmp] [--window]
#   PICTURE.bmp  default: Samples/TestCard.bmp
#   --window     show QEMU's window instead, for a person to watch; close it to finish
# ORVANE_BUILD_DIR picks another build directory than build/.
# PICTURE.bmp and ORVANE_BUILD_DIR are taken from the folder this is run in.
set -euo pipefail
here=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)

# A path the user typed, made absolute from the folder they run this in.
from_here() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$here/$1" ;;
  esac
}

picture=$root/Samples/TestCard.bmp
window=()
for arg in "$@"; do
  case "$arg" in
    --window) window=(--window) ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) picture=$(from_here "$arg") ;;
  esac
done
[ -f "$picture" ] || { echo "show.sh: no such picture: $picture" >&2; exit 2; }

if [ ${#window[@]} -gt 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "show.sh: --window needs a graphical session (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 2
fi

mkdir -p out
# QEMU's window lives in a package of its own.
extra=""
[ ${#window[@]} -eq 0 ] || extra=qemu-system-gui
# Only what showing needs; Scripts/test.sh installs the rest.
ORVANE_EXTRA_PACKAGES=$extra ORVANE_INSTALL_LOG=$here/out/install-deps.log bash "$root/Scripts/install-deps.sh" --show

build=$(from_here "${ORVANE_BUILD_DIR:-$root/build}")
# The folder keeps the generator it was made with (CMake's default for a new
# one) and its parts; only the x86-64 image is built.
if ! { cmake -S "$root" -B "$build" && cmake --build "$build" --target OrvaneEfi -j "$(nproc)"; } > out/build.log 2>&1; then
  cat out/build.log >&2
  exit 1
fi
PYTHONPATH="$root/Tests/Support" /usr/bin/python3 "$root/EndToEnd/show_picture.py" --efi "$build/Orvane.efi" --picture "$picture" \
  --png out/screen.png --work out/show "${window[@]}"
