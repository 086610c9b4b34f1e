#!/usr/bin/env bash
# Whole-process start-up of the headless runner with the example app: from exec to "ready",
# quitting right away. Uses hyperfine when present, else a timed loop. Reports the mean.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runner="$build/apps/tessaro-run"
runs="${RUNS:-30}"
[ -x "$runner" ] || { echo "build first: $runner is missing" >&2; exit 1; }

data="$(mktemp -d)"
script="$(mktemp)"
trap 'rm -rf "$data" "$script"' EXIT
echo '{"op":"quit"}' > "$script"
cmd="$runner --headless $root/examples/hello --data $data < $script > /dev/null"

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 3 --runs "$runs" --shell=bash "$cmd"
    exit 0
fi

bash -c "$cmd"  # warm-up
total=0
min=""
max=0
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    bash -c "$cmd"
    end=$(date +%s%N)
    ns=$((end - start))
    total=$((total + ns))
    [ -z "$min" ] || [ "$ns" -lt "$min" ] && min=$ns
    [ "$ns" -gt "$max" ] && max=$ns
done
awk -v t="$total" -v n="$runs" -v lo="$min" -v hi="$max" \
    'BEGIN { printf "start-up to ready and quit: mean %.2f ms over %d runs (min %.2f, max %.2f)\n", t/n/1e6, n, lo/1e6, hi/1e6 }'
