#!/usr/bin/env bash
# Decoding and presenting a 640x480 30 fps movie (H.264 with AAC sound): CPU time of a headless
# velmor run per second of movie, against `ffmpeg -i FILE -f null -` on the same file. The
# headless clock is virtual, so the run takes only the CPU its work needs; the CPU of the same
# run without the movie (start-up, the mix of as many seconds of silence) is taken off.
# usage: bench/movie_bench.sh BUILD_DIR [RUNS [SECONDS]]
set -euo pipefail
build=$(cd "${1:?usage: movie_bench.sh BUILD_DIR [RUNS [SECONDS]]}" && pwd)
runs=${2:-3}
secs=${3:-20}
velmor=$build/velmor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=640x480:r=30:d=$secs" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:d=$secs" -c:v libx264 -pix_fmt yuv420p -preset medium \
    -c:a aac -shortest "$work/m.mp4"

make_game() { # name body
    mkdir -p "$work/$1"
    ln -sf "$work/m.mp4" "$work/$1/m.mp4"
    printf '*define\r\ngame\r\n*start\r\n%b' "$2" >"$work/$1/0.txt"
}
make_game movie 'mpegplay "m.mp4",0\r\nend\r\n'
make_game still "wait $((secs * 1000))\r\nend\r\n"

cpu() { # command... -> user + system seconds of the command and its children
    /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1
    awk '{printf "%.3f", $1 + $2}' "$work/t"
}

best() { sort -n | head -1; }

ff=$(for _ in $(seq "$runs"); do cpu ffmpeg -hide_banner -nostdin -i "$work/m.mp4" -f null -; done | best)
mv=$(for _ in $(seq "$runs"); do cpu "$velmor" --headless --timeout-ms $(((secs + 60) * 1000)) "$work/movie"; done | best)
st=$(for _ in $(seq "$runs"); do cpu "$velmor" --headless --timeout-ms $(((secs + 60) * 1000)) "$work/still"; done | best)

awk -v ff="$ff" -v mv="$mv" -v st="$st" -v s="$secs" 'BEGIN {
    net = mv - st
    printf "movie: %d s of 640x480 30 fps H.264 + AAC (best of runs)\n", s
    printf "ffmpeg -f null     %6.1f ms CPU per second of movie\n", ff * 1000 / s
    printf "velmor headless    %6.1f ms CPU per second of movie (%.1f with start-up and mix)\n", net * 1000 / s, mv * 1000 / s
    printf "ratio              %6.2fx (target at most 1.5x)\n", net / ff
}'
