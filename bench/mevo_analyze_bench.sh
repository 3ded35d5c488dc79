#!/usr/bin/env bash
# Whole-process wall time of `mevo analyze` on a 10-minute 44.1 kHz stereo
# 16-bit WAV, beside the tools that measure the same file's BS.1770
# integrated loudness (ffmpeg -af ebur128, loudgain, bs1770gain, each when
# installed) and beside libebur128 alone on the same samples; then a batch
# of 8 such files, which mevo measures one per core.
#   bench/mevo_analyze_bench.sh [BUILD_DIR]     (default build/; mevo must be built)
# Medians of RUNS runs (default 5), with hyperfine when installed.
. "$(dirname "$0")/whole_process_timing.sh" "$@"

# Two independent pink noises, so the channels differ, at a programme-like level.
file=$work/ten-minutes.wav
ffmpeg -v error -filter_complex \
  "anoisesrc=d=600:c=pink:r=44100:a=0.25:s=1[l];anoisesrc=d=600:c=pink:r=44100:a=0.25:s=2[r];[l][r]amerge=inputs=2" \
  -c:a pcm_s16le "$file"
batch=()
for i in 1 2 3 4 5 6 7 8; do cp "$file" "$work/batch-$i.wav"; batch+=("$work/batch-$i.wav"); done

feed=$work/ebur128_feed
c++ -O2 -std=c++20 "$root/bench/ebur128_feed.cpp" -lebur128 -lsndfile -o "$feed"

# name|command, the command run by bash -c with its output discarded.
cases=("mevo analyze|$mevo analyze $file" "libebur128 alone|$feed $file")
notes=()
if command -v ffmpeg >/dev/null; then cases+=("ffmpeg -af ebur128|ffmpeg -nostats -hide_banner -i $file -af ebur128 -f null -")
else notes+=("ffmpeg: not installed"); fi
peer() {  # peer NAME PACKAGE COMMAND
  if command -v "$2" >/dev/null; then cases+=("$1|$3")
  elif apt-cache policy "$2" 2>/dev/null | grep -q 'Candidate: [0-9]'; then notes+=("$1: not installed (apt-get install $2)")
  else notes+=("$1: not in Debian's archive here"); fi
}
peer "loudgain (adds true peak)" loudgain "loudgain -q $file"
peer "bs1770gain -i -p" bs1770gain "bs1770gain -i -p $file"
cases+=("mevo analyze, 8 files|$mevo analyze ${batch[*]}")

declare -A seconds
printf '%-28s %10s %10s\n' "10 min 44.1 kHz stereo" "median s" "x mevo"
for c in "${cases[@]}"; do
  name=${c%%|*}
  seconds[$name]=$(median "${c#*|}")
done
for c in "${cases[@]}"; do
  name=${c%%|*}
  printf '%-28s %10s %10.2f\n' "$name" "${seconds[$name]}" "$(calc "${seconds[$name]} / ${seconds[mevo analyze]}")"
done
for n in "${notes[@]}"; do echo "skipped: $n"; done

single=${seconds[mevo analyze]}; alone=${seconds[libebur128 alone]}; eight=${seconds[mevo analyze, 8 files]}
printf '\noverhead of mevo analyze over libebur128 alone: %+.1f %%\n' "$(calc "($single / $alone - 1) * 100")"
printf 'batch of 8 files on %d cores: %.3f s, %.2fx the throughput of one file at a time\n' \
  "$(nproc)" "$eight" "$(calc "8 * $single / $eight")"

# The same batch held to 1, 2, 4 and 8 cores.
if command -v taskset >/dev/null; then
  printf '\n%-28s %10s %10s\n' "8 files, cores allowed" "median s" "speed-up"
  one=""
  for n in 1 2 4 8; do
    [ "$n" -le "$(nproc)" ] || break
    t=$(median "taskset -c 0-$((n - 1)) $mevo analyze ${batch[*]}")
    one=${one:-$t}
    printf '%-28s %10s %10.2f\n' "$n" "$t" "$(calc "$one / $t")"
  done
fi
