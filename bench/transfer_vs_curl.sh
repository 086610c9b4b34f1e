#!/usr/bin/env bash
# Whole-process comparison of file transfer (the headless runner, the page's commands sent as
# script messages, every progress event delivered to the page) with the curl command-line tool,
# against one local server. Each pair runs A B A B ...; medians of wall time, of the pairs' ratios,
# of processor time (user + system; steadier than wall time on a busy machine) and of peak memory
# (resident set), as /usr/bin/time reports them:
#   download:      100 MB into the persistent filesystem, vs curl -o FILE;
#   upload:        100 MB chunked as a multipart form, vs curl -F;
#   upload-whole:  the same upload not chunked.
# A peak far below 100 MB shows the uploaded file is read from disk as it is sent. The runner's own
# start-up and quit (no transfer) is measured too; "net" is the ratio without it, the transfer from
# the action to the final callback.
# RUNS (default 5), BUILD_DIR, ONLY (one of the names above).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runner="${RUNNER:-$build/apps/tessaro-run}"
serverbin="${SERVER_BIN:-$build/bench/http_bench_server}"
runs="${RUNS:-5}"
only="${ONLY:-}"
for b in "$runner" "$serverbin" /usr/bin/time; do [ -x "$b" ] || { echo "missing: $b" >&2; exit 1; }; done

work="$(mktemp -d)"
coproc SERVER { "$serverbin"; }
trap 'exec {SERVER[1]}>&-; wait; rm -rf "$work"' EXIT
read -r port <&"${SERVER[0]}"
base="http://127.0.0.1:$port"

cp -r "$root/examples/hello" "$work/app"
sed -i 's#</widget>#<feature name="File"><param name="ios-package" value="TSRFile"/></feature><feature name="FileTransfer"><param name="ios-package" value="TSRFileTransfer"/></feature></widget>#' "$work/app/config.xml"
# The upload source lives in the app's container, where the app sandbox lets the page read it.
mkdir -p "$work/data/Documents"
head -c 104857600 /dev/urandom > "$work/data/Documents/up.bin"

script() {  # name action-arguments: the runner's input for one transfer
    {
        echo "{\"op\":\"message\",\"body\":[\"FileTransfer1\",\"FileTransfer\",$2]}"
        echo '{"op":"idle"}'
        echo '{"op":"quit"}'
    } > "$work/$1.jsonl"
}
echo '{"op":"quit"}' > "$work/startup.jsonl"
script download "\"download\",[\"$base/big\",\"tsrfile://localhost/persistent/big.bin\",false,\"d1\",null]"
upload_args() { echo "\"upload\",[\"$work/data/Documents/up.bin\",\"$base/sink\",\"file\",\"up.bin\",\"application/octet-stream\",null,false,$1,null,\"u1\",\"POST\"]"; }
script upload "$(upload_args true)"
script upload-whole "$(upload_args false)"

shell() { rm -f "$work/data/Documents/big.bin"; "$runner" --headless "$work/app" --data "$work/data" < "$work/$1.jsonl"; }
curl_download() { rm -f "$work/curl.bin"; curl -s -o "$work/curl.bin" "$base/big"; }
curl_upload() { curl -s -o /dev/null -F "file=@$work/data/Documents/up.bin;type=application/octet-stream" "$base/sink"; }
export -f shell curl_download curl_upload
export work runner base

measure() {  # command...: "wall-ms peak-KiB cpu-ms" of one run (cpu: user + system)
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$work/usage" bash -c "$*" > /dev/null 2>&1
    end=$(date +%s%N)
    tail -n 1 "$work/usage" | awk -v w="$(((end - start) / 1000000))" '{ printf "%d %d %d\n", w, $1, ($2 + $3) * 1000 }'
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

compare() {  # name A B
    [ -z "$only" ] || [ "$only" = "$1" ] || return 0
    local ta=() tb=() pa=() pb=() ca=() cb=() ratios=()
    bash -c "$2" > /dev/null 2>&1; bash -c "$3" > /dev/null 2>&1  # warm-up
    for _ in $(seq "$runs"); do
        read -r wa ka xa < <(measure "$2")
        read -r wb kb xb < <(measure "$3")
        ta+=("$wa"); tb+=("$wb"); pa+=("$ka"); pb+=("$kb"); ca+=("$xa"); cb+=("$xb")
        ratios+=("$(awk -v a="$wa" -v b="$wb" 'BEGIN { printf "%.3f", a / b }')")
    done
    awk -v n="$1" -v a="$(printf '%s\n' "${ta[@]}" | median)" -v b="$(printf '%s\n' "${tb[@]}" | median)" -v s="$startup" \
        -v r="$(printf '%s\n' "${ratios[@]}" | median)" -v lo="$(printf '%s\n' "${ratios[@]}" | sort -n | head -1)" \
        -v hi="$(printf '%s\n' "${ratios[@]}" | sort -n | tail -1)" \
        -v ka="$(printf '%s\n' "${pa[@]}" | median)" -v kb="$(printf '%s\n' "${pb[@]}" | median)" -v runs="$runs" \
        -v xa="$(printf '%s\n' "${ca[@]}" | median)" -v xb="$(printf '%s\n' "${cb[@]}" | median)" -v xs="$startup_cpu" \
        'BEGIN { printf "%-13s wall: shell %6.0f ms  curl %6.0f ms  ratio %.2f (%.2f-%.2f, %d pairs)  net %.2f\n", n, a, b, r, lo, hi, runs, (a - s) / b
                 printf "%-13s cpu:  shell %6.0f ms  curl %6.0f ms  ratio %.2f  net %.2f   peak: shell %.1f MiB  curl %.1f MiB\n",
                        "", xa, xb, xa / xb, (xa - xs) / xb, ka / 1024, kb / 1024 }'
    # One more run of the shell for its answers.
    bash -c "$2" > "$work/$1.out" 2>&1 || true
    echo "$1: $(grep -c 'lengthComputable' "$work/$1.out" || true) progress events reached the page"
}

startups=() startup_cpus=()
for _ in $(seq "$runs"); do
    read -r w _ x < <(measure "shell startup")
    startups+=("$w"); startup_cpus+=("$x")
done
startup=$(printf '%s\n' "${startups[@]}" | median)
startup_cpu=$(printf '%s\n' "${startup_cpus[@]}" | median)
echo "start-up      wall: shell $startup ms, cpu $startup_cpu ms (the runner started and quit, no transfer)"
compare download "shell download" curl_download
if [ -z "$only" ] || [ "$only" = download ]; then
    [ "$(stat -c %s "$work/data/Documents/big.bin")" = 104857600 ] || { echo "download incomplete" >&2; exit 1; }
fi
for name in upload upload-whole; do
    compare "$name" "shell $name" curl_upload
    if [ -z "$only" ] || [ "$only" = "$name" ]; then
        grep -Eq 'responseCode[\\"]*:200' "$work/$name.out" || { echo "$name failed" >&2; exit 1; }
    fi
done
