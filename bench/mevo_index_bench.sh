#!/usr/bin/env bash
# Whole-process wall time of `mevo index` on 10-minute 44.1 kHz stereo MP3s
# (lame 128 kbit/s CBR and -V 2, in the page cache) beside
# `ffprobe -v quiet -show_packets`, which lists the same frame positions;
# and `mevo --version`, the program's start alone, for what of it is start-up.
#   bench/mevo_index_bench.sh [BUILD_DIR]     (default build/; mevo must be built)
# Medians of RUNS runs (default 20), with hyperfine when installed.
default_runs=20
. "$(dirname "$0")/whole_process_timing.sh" "$@"
needs sox lame ffprobe python3

sox -n -r 44100 -c 2 -b 16 -D "$work/source.wav" synth 600 pinknoise vol 0.3
lame --quiet -b 128 "$work/source.wav" "$work/cbr.mp3"
lame --quiet -V 2 "$work/source.wav" "$work/vbr.mp3"
rm "$work/source.wav"

start=$(median "$mevo --version" 4)
for f in cbr vbr; do
  in=$work/$f.mp3
  ours=$(median "$mevo index $in" 4)
  peer=$(median "ffprobe -v quiet -show_packets $in" 4)
  printf '\n%-36s %10s %14s\n' "10 min 44.1 kHz stereo, $f" "median s" "x mevo index"
  printf '%-36s %10s %14.2f\n' "mevo index" "$ours" 1
  printf '%-36s %10s %14.2f\n' "ffprobe -v quiet -show_packets" "$peer" "$(calc "$peer / $ours")"
  printf '%-36s %10s %14.2f\n' "mevo --version (start-up alone)" "$start" "$(calc "$start / $ours")"
done
