# Sourced first by the whole-process benchmarks, with the script's arguments:
#   . "$(dirname "$0")/whole_process_timing.sh" "$@"
# It sets root, build (the first argument, default build/), runs ($RUNS, else
# $default_runs, else 5) and mevo, which must be built; needs TOOL... on PATH
# (needs); and makes $work, a temporary folder removed at exit, holding the
# registry mevo's modules are registered in. Then:
#   calc EXPR          awk arithmetic, six decimals
#   median COMMAND [DECIMALS]
#                      the median wall time of COMMAND in seconds (3 decimals
#                      unless told), over $runs runs after one warm-up
#                      (hyperfine where present)
#   needs TOOL...      stops unless every TOOL is on PATH

set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-${default_runs:-5}}
mevo=$build/cli/mevo
[ -x "$mevo" ] || { echo "build $mevo first: scripts/build $build" >&2; exit 2; }

needs() {
  for tool in "$@"; do command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MEVO_REGISTRY_DIR=$work/registry
mkdir -p "$MEVO_REGISTRY_DIR"
"$mevo" register >/dev/null

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

median() {
  local digits=${2:-3}
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/h.json" "$1" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.*f" % (int(sys.argv[2]), json.load(open(sys.argv[1]))["results"][0]["median"]))' "$work/h.json" "$digits"
  else
    bash -c "$1" >/dev/null 2>&1  # warm-up: the file in the page cache
    for _ in $(seq "$runs"); do
      start=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1; end=$(date +%s.%N)
      calc "$end - $start"; echo
    done | sort -n | awk -v d="$digits" '{a[NR]=$1} END {printf "%.*f\n", d, a[int((NR+1)/2)]}'
  fi
}
