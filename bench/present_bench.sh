#!/usr/bin/env bash
# Whole-frame presents of the desktop backend under Xvfb: CPU of velmor and of the X server per
# second of a cross-fade (1:1 window and full screen), of an idle click wait with the animated
# cursor, of an idle button wait, the resident memory at the demo's title page and the start time
# of a headless run.
# The CPU per pointer move of a button wait with 200 buttons, the pointer on another button at
# every move (xdotool, a move every 2 ms).
# usage: bench/present_bench.sh BUILD_DIR [RUNS [window|fullscreen|idle|buttons|hover|memory|start|present]]
set -euo pipefail
build=$(cd "${1:?usage: present_bench.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
only=${3:-}
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
here=$(cd "$(dirname "$0")/.." && pwd)
velmor=$build/velmor
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
tck=$(getconf CLK_TCK)

# A 800x600 game: `fade` cross-fades between two colours forever, `idle` waits at a click with
# the demo's animated cursor.
make_game() { # name body
    mkdir -p "$work/$1"
    cp "$here/examples/demo/cursor0.png" "$here/examples/demo/cursor1.png" "$work/$1/"
    printf ';mode800\r\n*define\r\neffect 2,10,1000\r\ngame\r\n*start\r\n%b' "$2" |
        iconv -f utf-8 -t cp932 >"$work/$1/0.txt"
}
make_game fade '*loop\r\nbg "#ff0000",2\r\nbg "#0000ff",2\r\ngoto *loop\r\n'
make_game idle 'setcursor 0,":l/3,160,0;cursor0.png",2,4\r\nsetcursor 1,":l/3,160,0;cursor1.png",2,4\r\nbg "#336699",1\r\nこんにちは@\r\nend\r\n'
make_game tiny 'end\r\n'
make_game buttons 'bg "#336699",1\r\nbtndef "cursor0.png"\r\nbtn 1,100,100,40,40,0,0\r\nbtn 2,200,100,40,40,0,0\r\nbtn 3,300,100,40,40,0,0\r\nbtnwait %0\r\nend\r\n'

# 200 buttons of 40x60 over the screen; the hover picture one colour.
if wanted hover; then
    mkdir -p "$work/hover"
    convert -size 800x600 xc:'#ffcc00' -type TrueColor PNG24:"$work/hover/menu.png"
    {
        printf ';mode800\r\n*define\r\ngame\r\n*start\r\nbg "#336699",1\r\nbtndef "menu.png"\r\n'
        for i in $(seq 0 199); do
            x=$((i % 20 * 40)) y=$((i / 20 * 60))
            printf 'btn %d,%d,%d,40,60,%d,%d\r\n' $((i + 1)) $x $y $x $y
        done
        printf 'btnwait %%0\r\nend\r\n'
    } >"$work/hover/0.txt"
    # It must reach its wait: a failure would measure the error dialog instead.
    if "$velmor" --headless --timeout-ms 1000 "$work/hover" 2>&1 | grep -q .; then
        echo "the hover game does not reach its button wait" >&2
        exit 1
    fi
fi

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Displays the benchmark may take (VELMOR_BENCH_DISPLAYS, "81 82 ..." by default): the first free one.
displays=${VELMOR_BENCH_DISPLAYS:-$(seq 81 89)}
start_x() { # width height -> sets xpid, DISPLAY
    local fifo=$work/displayfd num=
    for n in $displays; do
        [ -e "/tmp/.X$n-lock" ] && continue
        rm -f "$fifo"; mkfifo "$fifo"
        Xvfb ":$n" -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
        xpid=$!
        # The number once the server is ready; nothing when it could not take the display.
        read -r num <"$fifo" || true
        [ -n "$num" ] && break
        wait $xpid 2>/dev/null || true
    done
    [ -n "$num" ] || { echo "no free display among: $displays" >&2; exit 1; }
    export DISPLAY=:$num
}

# CPU percent of a core of velmor and of Xvfb over `secs` seconds after `settle` seconds.
measure() { # game width height settle secs [velmor options...]
    local game=$1 w=$2 h=$3 settle=$4 secs=$5
    shift 5
    start_x "$w" "$h"
    SDL_AUDIODRIVER=dummy "$velmor" "$@" "$work/$game" >/dev/null 2>&1 &
    local vpid=$!
    sleep "$settle"
    local v0 x0 v1 x1
    v0=$(ticks $vpid); x0=$(ticks $xpid)
    sleep "$secs"
    v1=$(ticks $vpid); x1=$(ticks $xpid)
    kill -KILL $vpid 2>/dev/null; wait $vpid 2>/dev/null || true
    kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true
    echo "$(( (v1 - v0) * 100000 / tck / secs )) $(( (x1 - x0) * 100000 / tck / secs ))"
}

# Microseconds of CPU of velmor and of Xvfb per pointer move over `moves` moves.
hover_us() { # moves
    local moves=$1 vpid wid geo height cmds=() i=0
    start_x 1024 768
    SDL_AUDIODRIVER=dummy "$velmor" --window "$work/hover" >/dev/null 2>&1 &
    vpid=$!
    sleep 2
    wid=$(xdotool search --onlyvisible --pid $vpid | head -1)
    geo=$(xdotool getwindowgeometry "$wid")
    local pos=$(awk '/Position/ {print $2}' <<<"$geo") size=$(awk '/Geometry/ {print $2}' <<<"$geo")
    local wx=${pos%,*} wy=${pos#*,}
    height=${size#*x}
    wy=$((wy + height - 600)) # the picture lies below the menu bar
    for _ in $(seq "$moves"); do
        i=$(((i + 37) % 200))
        cmds+=(mousemove $((wx + i % 20 * 40 + 20)) $((wy + i / 20 * 60 + 30)) sleep 0.002)
    done
    local v0 x0 v1 x1
    v0=$(ticks $vpid); x0=$(ticks $xpid)
    xdotool "${cmds[@]}"
    v1=$(ticks $vpid); x1=$(ticks $xpid)
    kill -KILL $vpid 2>/dev/null; wait $vpid 2>/dev/null || true
    kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true
    echo "$(( (v1 - v0) * 1000000 / tck / moves )) $(( (x1 - x0) * 1000000 / tck / moves ))"
}

rss_title() {
    start_x 1920 1080
    cp -r "$here/examples/demo" "$work/demo"
    SDL_AUDIODRIVER=dummy "$velmor" "$work/demo" >/dev/null 2>&1 &
    local vpid=$!
    sleep 3
    awk '/VmRSS/ {print $2}' "/proc/$vpid/status"
    kill -KILL $vpid 2>/dev/null; wait $vpid 2>/dev/null || true
    kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true
    rm -rf "$work/demo"
}

start_us() { # velmor options... : median of 21 runs in microseconds
    python3 - "$velmor" "$@" <<'PY'
import subprocess, sys, time, statistics
t = []
for _ in range(21):
    s = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t.append((time.perf_counter() - s) * 1e6)
print(int(statistics.median(t)))
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fmt() { awk -v m="$1" 'BEGIN {printf "%.1f", m / 1000}'; }

report() { # label game width height settle secs [options...]
    local label=$1
    shift
    local out v=() x=() t=()
    for _ in $(seq "$runs"); do
        out=$(measure "$@")
        v+=("${out% *}"); x+=("${out#* }"); t+=($(( ${out% *} + ${out#* } )))
    done
    printf '%-34s velmor %6s%%  X %6s%%  total %6s%%\n' "$label" \
        "$(fmt "$(printf '%s\n' "${v[@]}" | median)")" "$(fmt "$(printf '%s\n' "${x[@]}" | median)")" \
        "$(fmt "$(printf '%s\n' "${t[@]}" | median)")"
}

echo "medians of $runs runs; CPU in percent of one core; load average $(cut -d" " -f1-3 /proc/loadavg)"
if wanted window; then report "cross-fade, 800x600 window 1:1" fade 1920 1080 2 4 --window; fi
if wanted fullscreen; then report "cross-fade, full screen 1920x1080" fade 1920 1080 2 4 --fullscreen; fi
if wanted idle; then report "idle click wait, animated cursor" idle 1920 1080 2 10 --window; fi
if wanted buttons; then report "idle button wait" buttons 1920 1080 2 10 --window; fi
if wanted hover; then
    v=() x=()
    for _ in $(seq "$runs"); do
        out=$(hover_us 5000)
        v+=("${out% *}"); x+=("${out#* }")
    done
    printf '%-34s velmor %6s us  X %6s us\n' "button wait, per pointer move" \
        "$(printf '%s\n' "${v[@]}" | median)" "$(printf '%s\n' "${x[@]}" | median)"
fi
if wanted memory; then
    r=()
    for _ in $(seq "$runs"); do r+=("$(rss_title)"); done
    printf '%-34s %s KiB\n' "resident at the demo's title page" "$(printf '%s\n' "${r[@]}" | median)"
fi
if wanted start; then
    printf '%-34s %s us\n' "velmor --version" "$(start_us --version)"
    printf '%-34s %s us\n' "headless run of a tiny game" "$(start_us --headless "$work/tiny")"
fi
if wanted present && [ -x "$build/velmor_bench" ]; then
    start_x 1920 1080
    SDL_AUDIODRIVER=dummy "$build/velmor_bench" --benchmark_filter=DesktopPresent 2>/dev/null | grep -E '^BM_' || true
    kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true
fi
