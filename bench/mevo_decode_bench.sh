#!/usr/bin/env bash
# Whole-process wall time of `mevo decode` on 10-minute 44.1 kHz stereo MP3s
# (lame 128 kbit/s CBR and -V 2) into a WAV, on one decoder and on four,
# beside `mpg123 -t` (decoding, nothing written) and ffmpeg decoding into a
# WAV and into nothing; then one second from 300 s beside `ffmpeg -ss`, with
# the start error of each in samples against its own whole decode; then the
# frame index's loading (bench/frame_index_bench).
#   bench/mevo_decode_bench.sh [BUILD_DIR]     (default build/; mevo and
#   tests/indexer/ffprobe_index, which writes the index, must be built)
# Medians of RUNS runs (default 5), with hyperfine when installed.
. "$(dirname "$0")/whole_process_timing.sh" "$@"
index=$build/tests/indexer/ffprobe_index
[ -x "$index" ] || { echo "build $index first: scripts/build $build" >&2; exit 2; }
needs lame mpg123 ffmpeg python3

# Two independent pink noises, so the channels differ, at a programme-like level.
ffmpeg -v error -filter_complex \
  "anoisesrc=d=600:c=pink:r=44100:a=0.25:s=1[l];anoisesrc=d=600:c=pink:r=44100:a=0.25:s=2[r];[l][r]amerge=inputs=2" \
  -c:a pcm_s16le "$work/source.wav"
lame --quiet -b 128 "$work/source.wav" "$work/cbr.mp3"
lame --quiet -V 2 "$work/source.wav" "$work/vbr.mp3"
rm "$work/source.wav"
for f in cbr vbr; do "$index" "$work/$f.mp3" "$work/$f.mp3.mvm"; done

for f in cbr vbr; do
  in=$work/$f.mp3
  cases=("mevo decode -j 1|$mevo decode $in -o $work/out.wav -j 1"
         "mevo decode -j 4|$mevo decode $in -o $work/out.wav -j 4"
         "mevo decode -j 1 -o /dev/null|$mevo decode $in -o /dev/null -j 1"
         "mevo decode -j 4 -o /dev/null|$mevo decode $in -o /dev/null -j 4"
         "mpg123 -t|mpg123 -q -t $in"
         "ffmpeg to WAV|ffmpeg -v error -y -i $in $work/ffmpeg.wav"
         "ffmpeg -f null|ffmpeg -v error -i $in -f null -")
  declare -A seconds=()
  printf '\n%-32s %10s %12s\n' "10 min 44.1 kHz stereo, $f" "median s" "x mpg123 -t"
  for c in "${cases[@]}"; do seconds[${c%%|*}]=$(median "${c#*|}"); done
  for c in "${cases[@]}"; do
    name=${c%%|*}
    printf '%-32s %10s %12.2f\n' "$name" "${seconds[$name]}" "$(calc "${seconds[$name]} / ${seconds[mpg123 -t]}")"
  done
done

# One second from 300 s, and where each tool's second starts within its own
# whole decode: 0 is exact. A decoder that starts afresh at 300 s rounds its
# first frames otherwise, so the lag is where the two agree best.
in=$work/cbr.mp3
"$mevo" decode "$in" -o "$work/whole.wav" -j 4 >/dev/null
"$mevo" decode "$in" -o "$work/second.wav" --start 300 --end 301 >/dev/null
ffmpeg -v error -y -i "$in" -f s16le "$work/ffmpeg_whole.raw"
ffmpeg -v error -y -ss 300 -i "$in" -t 1 -f s16le "$work/ffmpeg_second.raw"
start_error() {  # start_error WHOLE SECOND: lag in samples of SECOND within WHOLE, from 300 s
  python3 - "$@" <<'EOF'
import struct, sys
def samples(path):  # the data of a WAV file, or raw s16le
    b = open(path, 'rb').read()
    return b[b.find(b'data', 0, 256) + 8:] if b[:4] in (b'RIFF', b'RF64') else b
whole, second = samples(sys.argv[1]), samples(sys.argv[2])
def frames(b, at, n): return b[4 * at: 4 * (at + n)]
def values(b): return struct.unpack('<%dh' % (len(b) // 2), b)
# 256 frames from 0.1 s in, past any decoder's settling.
at = 4410
probe = values(frames(second, at, 256))
base = 300 * 44100 + at
best = min(range(-3000, 3001), key=lambda lag: (sum(abs(a - b) for a, b in zip(values(frames(whole, base + lag, 256)), probe)), abs(lag)))
print(best)
EOF
}
seek_mevo=$(median "$mevo decode $in -o $work/second.wav --start 300 --end 301")
seek_ffmpeg=$(median "ffmpeg -v error -y -ss 300 -i $in -t 1 -f s16le $work/ffmpeg_second.raw")
printf '\n%-32s %10s %14s\n' "1 s from 300 s, cbr" "median s" "start error"
printf '%-32s %10s %14s\n' "mevo decode --start 300 --end 301" "$seek_mevo" "$(start_error "$work/whole.wav" "$work/second.wav")"
printf '%-32s %10s %14s\n' "ffmpeg -ss 300 -t 1" "$seek_ffmpeg" "$(start_error "$work/ffmpeg_whole.raw" "$work/ffmpeg_second.raw")"

if [ -x "$build/bench/frame_index_bench" ]; then
  echo
  "$build/bench/frame_index_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "Benchmark|median"
fi
