#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs into a temporary prefix and checks
# that the program, its resources, the desktop entry and the icon land where
# the desktop looks for them, and that the installed program starts on its
# own resources (no build tree) and quits cleanly; without a usable data
# folder it says which and where, and stops with 1.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/zephyrine share/applications/zephyrine.desktop share/zephyrine/ui/zphMainWindowController.ui \
         share/zephyrine/shaders/zphShader_crtFS.glsl; do
    [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
if [ -e "$build/resources/images/zephyrine.svg" ]; then
    [ -e "$prefix/share/icons/hicolor/scalable/apps/zephyrine.svg" ] || { echo "missing the icon"; exit 1; }
fi
grep -q '^Exec=zephyrine$' "$prefix/share/applications/zephyrine.desktop"
grep -q '^Icon=zephyrine$' "$prefix/share/applications/zephyrine.desktop"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/share/applications/zephyrine.desktop"
fi
# The installed program, on a fresh home, without a display or a sound card.
home="$prefix/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen \
    SDL_AUDIODRIVER=dummy ZEPHYRINE_RESOURCES= "$prefix/bin/zephyrine" --null-sink --seconds 1 \
    --screenshot "$prefix/shot.png"
[ -e "$home/data/Zephyrine/machines.json" ] || { echo "no machines.json"; exit 1; }
[ -e "$prefix/shot.png" ] || { echo "no picture of the launcher"; exit 1; }
[ ! -e "$home/config" ] || { echo "wrote to the configuration folder:"; find "$home/config"; exit 1; }
# A data folder that cannot be made: told, and the start stops with 1.
touch "$prefix/not-a-folder"
set +e
message="$(HOME="$home" XDG_DATA_HOME="$prefix/not-a-folder" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
    "$prefix/bin/zephyrine" --null-sink --seconds 1 2>&1)"
code=$?
set -e
[ "$code" = 1 ] || { echo "exit code $code without a data folder"; exit 1; }
grep -qF "cannot use the data folder $prefix/not-a-folder/Zephyrine (from XDG_DATA_HOME=$prefix/not-a-folder)" \
    <<< "$message" || { echo "not told: $message"; exit 1; }
# Neither XDG_DATA_HOME nor HOME: told, and nothing is written, here or at /.
mkdir -p "$prefix/cwd"
set +e
message="$(cd "$prefix/cwd" && env -u HOME -u XDG_DATA_HOME QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
    "$prefix/bin/zephyrine" --null-sink --seconds 1 2>&1)"
code=$?
set -e
[ "$code" = 1 ] || { echo "exit code $code without HOME"; exit 1; }
grep -q "neither XDG_DATA_HOME nor HOME is set" <<< "$message" || { echo "not told: $message"; exit 1; }
[ -z "$(ls -A "$prefix/cwd")" ] || { echo "wrote in the working folder:"; ls -A "$prefix/cwd"; exit 1; }
echo "installed and started from $prefix"
