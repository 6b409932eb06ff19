#!/usr/bin/env bash
# Installs the Debian packages Velmor needs to build, test and run; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    libgtk-3-dev libx11-dev libxext-dev libsdl2-dev
    libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
    libpng-dev libjpeg62-turbo-dev zlib1g-dev libgif-dev
    libvorbis-dev libmpg123-dev libsndfile1-dev
    libfluidsynth-dev timgm6mb-soundfont
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
    ffmpeg vorbis-tools
    libluajit-5.1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    xvfb xauth xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
