#!/usr/bin/env bash
# Writes the seed movies of the movie fuzzer: two tiny files made by ffmpeg (MPEG-4 in AVI, H.264
# with AAC in MP4), a few hundred bytes of frames each.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus/movie
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -t 0.6 -c:v mpeg4 "$out/tiny_mpeg4.avi"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -f lavfi -i sine=frequency=440:sample_rate=8000 \
    -t 0.4 -c:v libx264 -preset ultrafast -c:a aac -b:a 16k -shortest "$out/tiny_h264.mp4"
