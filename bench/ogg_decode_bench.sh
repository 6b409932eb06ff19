#!/usr/bin/env bash
# Decoding one minute of Ogg Vorbis: our whole-file and streamed decoders (velmor_bench) against
# oggdec and ffmpeg decoding the same file to WAV; medians of RUNS runs and the ratios. Times are
# CPU times (user + system), which a machine shared with other work disturbs least.
# usage: bench/ogg_decode_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: ogg_decode_bench.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One minute of stereo 44,100 Hz sound with something in every band (two tones swept against
# each other over a little noise), so the encoder spends bits as it would on music.
ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*(220+110*sin(2*PI*0.1*t))*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*(330+55*sin(2*PI*0.13*t))*t)+0.05*(random(1)-0.5):s=44100:d=60" \
    -c:a pcm_s16le "$work/minute.wav"
oggenc -Q -q 5 -o "$work/minute.ogg" "$work/minute.wav" 2>/dev/null

# Microseconds of CPU time (user + system) of one run of a command.
us() {
    local TIMEFORMAT='%U %S' t
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    awk '{printf "%d\n", ($1 + $2) * 1e6}' <<<"$t"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

tool_median() { # command...
    for _ in $(seq "$runs"); do us "$@"; done | median
}
oggdec_us=$(tool_median oggdec -Q -o "$work/out-oggdec.wav" "$work/minute.ogg")
ffmpeg_us=$(tool_median ffmpeg -v error -y -i "$work/minute.ogg" -c:a pcm_s16le "$work/out-ffmpeg.wav")

ours=$(VELMOR_BENCH_OGG=$work/minute.ogg "$build/velmor_bench" --benchmark_filter='BM_OggFile' \
    --benchmark_repetitions="$runs" --benchmark_min_time=0.01 --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ {gsub(/"/, "", $1); print $1, $4 * 1000}') # CPU time, ms -> us
whole_us=$(awk '/BM_OggFileWhole_median/ {print $2}' <<<"$ours")
streamed_us=$(awk '/BM_OggFileStreamed_median/ {print $2}' <<<"$ours")

printf 'one minute of Ogg Vorbis (%s bytes), CPU time, medians of %s runs\n' "$(stat -c %s "$work/minute.ogg")" "$runs"
printf '  oggdec to WAV      %8.1f ms\n' "$(echo "$oggdec_us / 1000" | bc -l)"
printf '  ffmpeg to WAV      %8.1f ms\n' "$(echo "$ffmpeg_us / 1000" | bc -l)"
printf '  ours, whole file   %8.1f ms   %.2fx oggdec   %.2fx ffmpeg\n' "$(echo "$whole_us / 1000" | bc -l)" \
    "$(echo "$whole_us / $oggdec_us" | bc -l)" "$(echo "$whole_us / $ffmpeg_us" | bc -l)"
printf '  ours, streamed     %8.1f ms   %.2fx oggdec   %.2fx ffmpeg\n' "$(echo "$streamed_us / 1000" | bc -l)" \
    "$(echo "$streamed_us / $oggdec_us" | bc -l)" "$(echo "$streamed_us / $ffmpeg_us" | bc -l)"
