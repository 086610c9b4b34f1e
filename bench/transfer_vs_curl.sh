#!/usr/bin/env bash
# Whole-process comparison of file transfer (the headless runner, the page's commands sent as
# script messages, every progress event delivered to the page) with the curl command-line tool,
# against one local server, timed by farm-bench (A/B pairs, medians):
#   download: download of 100 MB into the persistent filesystem, vs curl -o FILE;
#   upload:   upload of 100 MB chunked as a multipart form, vs curl -F.
# RUNS (default 5).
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

cp -r "$root/examples/hello" "$work/app"
sed -i 's#</widget>#<feature name="File"><param name="ios-package" value="TSRFile"/></feature><feature name="FileTransfer"><param name="ios-package" value="TSRFileTransfer"/></feature></widget>#' "$work/app/config.xml"
# The upload source lives in the app's container, where the app sandbox lets the page read it.
mkdir -p "$work/data/Documents"
head -c 104857600 /dev/urandom > "$work/data/Documents/up.bin"

{
    echo "{\"op\":\"message\",\"body\":[\"FileTransfer1\",\"FileTransfer\",\"download\",[\"$base/big\",\"tsrfile://localhost/persistent/big.bin\",false,\"d1\",null]]}"
    echo '{"op":"idle"}'
    echo '{"op":"quit"}'
} > "$work/download.jsonl"
{
    echo "{\"op\":\"message\",\"body\":[\"FileTransfer1\",\"FileTransfer\",\"upload\",[\"$work/data/Documents/up.bin\",\"$base/sink\",\"file\",\"up.bin\",\"application/octet-stream\",null,false,true,null,\"u1\",\"POST\"]]}"
    echo '{"op":"idle"}'
    echo '{"op":"quit"}'
} > "$work/upload.jsonl"

cat > "$work/shell-download.sh" <<EOS
rm -f "$work/data/Documents/big.bin"
exec "$runner" --headless "$work/app" --data "$work/data" < "$work/download.jsonl" > "$work/download.out"
EOS
cat > "$work/curl-download.sh" <<EOS
rm -f "$work/curl.bin"
exec curl -s -o "$work/curl.bin" "$base/big"
EOS
cat > "$work/shell-upload.sh" <<EOS
exec "$runner" --headless "$work/app" --data "$work/data" < "$work/upload.jsonl" > "$work/upload.out"
EOS
cat > "$work/curl-upload.sh" <<EOS
exec curl -s -o /dev/null -F "file=@$work/data/Documents/up.bin;type=application/octet-stream" "$base/sink"
EOS

farm-bench -n "$runs" --timeout 600 --vs "sh $work/curl-download.sh" -- sh "$work/shell-download.sh"
[ "$(stat -c %s "$work/data/Documents/big.bin")" = 104857600 ] || { echo "download incomplete" >&2; exit 1; }
echo "download: $(grep -c 'lengthComputable' "$work/download.out") progress events reached the page"
farm-bench -n "$runs" --timeout 600 --vs "sh $work/curl-upload.sh" -- sh "$work/shell-upload.sh"
grep -Eq 'responseCode[\\"]*:200' "$work/upload.out" || { echo "upload failed" >&2; exit 1; }
echo "upload: $(grep -c 'lengthComputable' "$work/upload.out") progress events reached the page"
