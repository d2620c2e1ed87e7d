#!/usr/bin/env bash
# Installs what is missing, builds Orvane.efi, boots UEFI firmware (OVMF) in
# QEMU and runs Orvane on a picture: prints the console lines and the exit
# status and saves the screen as out/screen.png.
#
# usage: bash Scripts/show.sh [PICTURE.bmp] [--window]
#   PICTURE.bmp  default: Samples/TestCard.bmp
#   --window     show QEMU's window instead, for a person to watch; close it to finish
# ORVANE_BUILD_DIR picks another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."

picture=Samples/TestCard.bmp
window=()
for arg in "$@"; do
  case "$arg" in
    --window) window=(--window) ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) picture=$arg ;;
  esac
done
[ -f "$picture" ] || { echo "show.sh: no such picture: $picture" >&2; exit 2; }

if [ ${#window[@]} -gt 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "show.sh: --window needs a graphical session (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 2
fi

bash Scripts/install-deps.sh
if [ ${#window[@]} -gt 0 ] && ! dpkg-query -W -f='${Status}' qemu-system-gui 2>/dev/null | grep -q "install ok installed"; then
  # QEMU's window lives in a package of its own.
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends qemu-system-gui
fi

build=${ORVANE_BUILD_DIR:-build}
mkdir -p out
# The folder keeps the generator it was made with (CMake's default for a new one).
if ! { cmake -S . -B "$build" && cmake --build "$build" -j "$(nproc)"; } > out/build.log 2>&1; then
  cat out/build.log >&2
  exit 1
fi
/usr/bin/python3 EndToEnd/show_picture.py --efi "$build/Orvane.efi" --picture "$picture" \
  --png out/screen.png --work out/show "${window[@]}"
