# Sourced by the whole-process benchmarks; expects $runs and $work.
#   calc EXPR          awk arithmetic, six decimals
#   median COMMAND     the median wall time of COMMAND in seconds, over $runs runs
#                      after one warm-up (hyperfine where present)

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

median() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/h.json" "$1" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
  else
    bash -c "$1" >/dev/null 2>&1  # warm-up: the file in the page cache
    for _ in $(seq "$runs"); do
      start=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1; end=$(date +%s.%N)
      calc "$end - $start"; echo
    done | sort -n | awk '{a[NR]=$1} END {printf "%.3f\n", a[int((NR+1)/2)]}'
  fi
}
