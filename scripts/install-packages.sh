#!/usr/bin/env bash
# Installs the Debian packages the panel needs to build, run and be tested; quick when all are there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev libgl-dev libwayland-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils libxcb1-dev libxcb-damage0-dev openbox
  weston qt6-wayland
  fonts-dejavu-core fonts-liberation2
  clang clang-tidy libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev file
  libcomedi-dev libcomedi0
  qemu-system-x86 busybox-static cpio
  valgrind
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
