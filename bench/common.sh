# Sourced by the benchmark scripts: what several of them share.
#
#   . "$(dirname "$0")/common.sh"

# The median of the numbers on stdin, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# fuse_models ROMS: the arrays fuse48, fuse128, fuse2a and fuse3, Debian's
# fuse-sdl's arguments for those models with the ROM images in ROMS.
fuse_models() {
    fuse48=(--machine 48 --rom-48 "$1/ZXSpectrum48k.rom")
    fuse128=(--machine 128 --rom-128-0 "$1/ZXSpectrum128k.0.rom" --rom-128-1 "$1/ZXSpectrum128k.1.rom")
    fuse2a=(--machine plus2a)
    fuse3=(--machine plus3)
    local k
    for k in 0 1 2 3; do
        fuse2a+=(--rom-plus2a-$k "$1/ZXSpectrumPlus3.4.0-$k.rom")
        fuse3+=(--rom-plus3-$k "$1/ZXSpectrumPlus3.4.0-$k.rom")
    done
}

# fuse_quit_at FRAME [ID]: fuse-sdl's debugger commands for a breakpoint
# (number ID, 1 by default) that quits it at that frame.
fuse_quit_at() { printf 'break time 100 if spectrum:frames==%d\ncommands %d\nexit\nend' "$1" "${2:-1}"; }
