#!/usr/bin/env bash
# Whole-process comparison of the HTTP plug-in (the headless runner, the page's commands sent as
# script messages) with the curl command-line tool, against one local server:
#   download: downloadFile of 100 MB into a file, from the action to the answer, vs curl -o FILE;
#   small:    2000 GETs of 1 KB issued at once, vs curl --parallel fetching the same URLs.
# Runs each pair A B A B ... and prints median times and ratios. RUNS (default 5). The download is
# also shown net of the runner's own start and end (a session without requests, timed in the same
# rounds), as that is no part of the download path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runner="$build/apps/tessaro-run"
serverbin="$build/bench/http_bench_server"
runs="${RUNS:-5}"
for b in "$runner" "$serverbin"; do [ -x "$b" ] || { echo "build first: $b is missing" >&2; exit 1; }; done

work="$(mktemp -d)"
coproc SERVER { "$serverbin"; }
trap 'exec {SERVER[1]}>&-; wait; rm -rf "$work"' EXIT
read -r port <&"${SERVER[0]}"
base="http://127.0.0.1:$port"

# The example app with the HTTP and file plug-ins.
cp -r "$root/examples/hello" "$work/app"
sed -i 's#</widget>#<feature name="Http"><param name="ios-package" value="TessaroHttpPlugin"/></feature><feature name="File"><param name="ios-package" value="TSRFile"/></feature></widget>#' "$work/app/config.xml"

{
    echo "{\"op\":\"message\",\"body\":[\"Http1\",\"Http\",\"downloadFile\",[\"$base/big\",{},\"file://$work/data/Documents/big.bin\",0,60,true,1]]}"
    echo '{"op":"idle"}'
    echo '{"op":"quit"}'
} > "$work/download.jsonl"
{
    for i in $(seq 2000); do
        echo "{\"op\":\"message\",\"body\":[\"Http$i\",\"Http\",\"get\",[\"$base/small/$i\",{},0,60,true,\"arraybuffer\",$i]]}"
    done
    echo '{"op":"idle"}'
    echo '{"op":"quit"}'
} > "$work/small.jsonl"
printf '%s\n' '{"op":"idle"}' '{"op":"quit"}' > "$work/empty.jsonl"
for i in $(seq 2000); do printf 'url = "%s/small/%d"\noutput = "/dev/null"\n' "$base" "$i"; done > "$work/curl-small.cfg"

time_ms() {  # runs "$@" once, prints wall milliseconds
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# The target is in the app's container: the app sandbox refuses one elsewhere.
shell_download() { rm -f "$work/data/Documents/big.bin"; "$runner" --headless "$work/app" --data "$work/data" < "$work/download.jsonl"; }
curl_download() { rm -rf "$work/dl"; mkdir -p "$work/dl"; curl -s -o "$work/dl/big.bin" "$base/big"; }
shell_empty() { "$runner" --headless "$work/app" --data "$work/data" < "$work/empty.jsonl"; }
shell_small() { "$runner" --headless "$work/app" --data "$work/data" < "$work/small.jsonl"; }
curl_small() { curl -s --parallel --parallel-max 64 -K "$work/curl-small.cfg"; }

compare() {  # name A B [C: the plug-in side's fixed cost, subtracted from A]
    local a=() b=() c=()
    "$2" > /dev/null 2>&1; "$3" > /dev/null 2>&1  # warm-up
    for _ in $(seq "$runs"); do
        a+=("$(time_ms "$2")")
        b+=("$(time_ms "$3")")
        [ -z "${4:-}" ] || c+=("$(time_ms "$4")")
    done
    local ma mb mc
    ma=$(printf '%s\n' "${a[@]}" | median)
    mb=$(printf '%s\n' "${b[@]}" | median)
    awk -v n="$1" -v a="$ma" -v b="$mb" -v r="$runs" \
        'BEGIN { printf "%-9s plug-in %8.1f ms   curl %8.1f ms   ratio %.2f   (medians of %d)\n", n, a, b, a/b, r }'
    [ -n "${4:-}" ] || return 0
    mc=$(printf '%s\n' "${c[@]}" | median)
    awk -v a="$ma" -v b="$mb" -v c="$mc" \
        'BEGIN { printf "          net of the runner'"'"'s start (%.1f ms): plug-in %8.1f ms   ratio %.2f\n", c, a - c, (a - c)/b }'
}

compare download shell_download curl_download shell_empty
# Check the file arrived whole once.
shell_download > "$work/out.jsonl" 2>&1
[ "$(stat -c %s "$work/data/Documents/big.bin")" = 104857600 ] || { echo "download incomplete" >&2; exit 1; }
compare small shell_small curl_small
answers=$(shell_small 2>/dev/null | grep -c 'nativeCallback' || true)
echo "small: $answers of 2000 answers reached the page"
