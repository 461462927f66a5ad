#!/usr/bin/env bash
# Installs the Debian packages Scenara needs to build, test and run. Does nothing when all of
# them are present already.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils
    # graphics: OpenGL 3.3 core through Mesa, headless through EGL
    libgl-dev libegl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libglu1-mesa-dev
    # images and fonts
    libstb-dev libsquish-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
    libjpeg62-turbo-dev libpng-dev
    # compression: zlib writes; libdeflate (whole streams) and ISA-L igzip (piece by piece) read
    zlib1g-dev libisal-dev libdeflate-dev
    # music
    libopenmpt-dev libfluidsynth-dev libmpg123-dev libsdl2-dev timgm6mb-soundfont
    # video export: FFmpeg's libraries (H.264, VP9, AAC, Opus through libavcodec)
    libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
    # windows
    qt6-base-dev libqt6opengl6-dev libxcb1-dev
    # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizers
    clang libclang-rt-14-dev
    # binutils: tests read the sections of built savers
    binutils
    # model formats other than .X (glTF, OBJ, FBX, Collada, 3DS, PLY, STL), and sample models
    # in those formats that the import tests read from /usr/share/assimp/models
    libassimp-dev assimp-testmodels
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
