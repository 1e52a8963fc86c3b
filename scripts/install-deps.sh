#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; only what is
# missing is installed, so running it again does nothing.
set -euo pipefail

packages=(
    g++ cmake ninja-build python3 pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev nlohmann-json3-dev
    libuv1-dev libsqlite3-dev
    opense-basic
    fuse-emulator-utils zmakebas clang-14 libclang-rt-14-dev
    qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins qt6-svg-dev libsdl2-dev
    xvfb xauth libgl1-mesa-dri libglx-mesa0 libgl-dev openbox x11-utils xdotool
    libluajit-5.1-dev luajit lua-lpeg lua-lpeg-dev libuv1-dev libsqlite3-dev
    z80dasm z80asm
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} > 0)); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
