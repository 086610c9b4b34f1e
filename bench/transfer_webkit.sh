#!/usr/bin/env bash
# The download of 100 MB from a local server into the persistent filesystem, from the action to the
# final callback with every progress event delivered to the page, in the window (a real WebKitGTK
# page) and headless (the simulated page), side by side with curl -o FILE. One runner of each kind
# stays up for all runs (start-up is not counted); runs alternate curl, headless, window.
#   window:   timed in the page (performance.now() from tessaro.exec to the final callback), and
#             from outside (the script op sent to the page's report read back; the trip of a script
#             op and a report alone is shown too);
#   headless: from the message op sent to the final callback's script read back.
# Also the processor time (user + system) per download of each runner with the processes it
# started (in the window, WebKit's web and network processes), and the progress events the page
# received.
# Without a display it runs itself under xvfb-run. RUNS (default 5), BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runner="${RUNNER:-$build/apps/tessaro-run}"
serverbin="${SERVER_BIN:-$build/bench/http_bench_server}"
runs="${RUNS:-5}"
for b in "$runner" "$serverbin"; do [ -x "$b" ] || { echo "missing: $b" >&2; exit 1; }; done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
export GTK_A11Y=none NO_AT_BRIDGE=1

work="$(mktemp -d)"
# The app's files not under /tmp, where WebKit's web process has a folder of its own, and right in
# the build folder (the page could not load its scripts from a bundle a folder deeper).
app="$(mktemp -d "$build/transfer-webkit-app.XXXXXX")"
coproc SERVER { "$serverbin"; }
read -r port <&"${SERVER[0]}"
base="http://127.0.0.1:$port"

cp -r "$root/examples/hello/." "$app"
sed -i 's#</widget>#<feature name="File"><param name="ios-package" value="TSRFile"/></feature><feature name="FileTransfer"><param name="ios-package" value="TSRFileTransfer"/></feature></widget>#' "$app/config.xml"
cat > "$app/www/index.html" <<'EOF'
<!doctype html><html><head><meta charset="utf-8"><script src="tessaro.js"></script></head><body>
<progress id="bar" max="1" value="0" style="width: 90%"></progress>
<script>
function log(text) { tessaro.exec(null, null, 'Console', 'logLevel', ['LOG', String(text)]); }
document.addEventListener('deviceready', function () { log('ready'); });
function download(source, id) {
  var bar = document.getElementById('bar'), events = 0, start = performance.now();
  tessaro.exec(function (p) {
    if (p && p.lengthComputable !== undefined) {
      events++;
      if (p.lengthComputable) bar.value = p.loaded / p.total;
      return;
    }
    log('downloaded ' + (performance.now() - start).toFixed(1) + ' ' + events);
  }, function (e) { log('downloaded failed ' + JSON.stringify(e)); },
  'FileTransfer', 'download', [source, 'tsrfile://localhost/persistent/big.bin', false, id, null]);
}
</script></body></html>
EOF
mkdir -p "$work/gtk" "$work/sim"

mkfifo "$work/gtk.in" "$work/gtk.out" "$work/sim.in" "$work/sim.out"
"$runner" "$app" --data "$work/gtk" --control - < "$work/gtk.in" > "$work/gtk.out" 2>/dev/null &
gtk_pid=$!
exec {gtk_in}>"$work/gtk.in" {gtk_out}<"$work/gtk.out"
"$runner" --headless "$app" --data "$work/sim" < "$work/sim.in" > "$work/sim.out" 2>/dev/null &
sim_pid=$!
exec {sim_in}>"$work/sim.in" {sim_out}<"$work/sim.out"
cleanup() {
    echo '{"op":"quit"}' >&"$gtk_in" || true
    echo '{"op":"quit"}' >&"$sim_in" || true
    exec {gtk_in}>&- {sim_in}>&- {SERVER[1]}>&-
    cat <&"$gtk_out" > /dev/null || true
    cat <&"$sim_out" > /dev/null || true
    wait || true
    rm -rf "$work" "$app"
}
trap cleanup EXIT

# Reads the runner's events from fd $1 until a line matches the regular expression $2; prints that
# line. (grep reads in blocks: a shell's read would take an event line a byte at a time, and the
# headless runner writes a line for every progress event.)
wait_for() {
    timeout 120 grep -m1 -E -- "$2" <&"$1" || { echo "no event matching $2" >&2; return 1; }
}
wait_for "$gtk_out" '"text":"ready"' > /dev/null
wait_for "$sim_out" '"event":"ready"' > /dev/null

# Processor time (clock ticks) of runner $1 and everything it started.
ticks() {
    local pids=("$1") i=0 total=0 p
    while [ "$i" -lt "${#pids[@]}" ]; do
        for p in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$p"); done
        i=$((i + 1))
    done
    for p in "${pids[@]}"; do
        total=$((total + $(awk '{ print $14 + $15 }' /proc/"$p"/stat 2>/dev/null || echo 0)))
    done
    echo "$total"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

curl_ms=() sim_ms=() gtk_ms=() gtk_page_ms=() gtk_cpu=() events=() pings=() sim_cpu=()
hz=$(getconf CLK_TCK)
for i in $(seq 0 "$runs"); do  # run 0 warms up
    rm -f "$work/curl.bin"
    t0=$(now_ms); curl -s -o "$work/curl.bin" "$base/big"; t1=$(now_ms)
    c=$((t1 - t0))

    rm -f "$work/sim/Documents/big.bin"
    j0=$(ticks "$sim_pid"); t0=$(now_ms)
    echo "{\"op\":\"message\",\"body\":[\"dl$i\",\"FileTransfer\",\"download\",[\"$base/big\",\"tsrfile://localhost/persistent/big.bin\",false,\"s$i\",null]]}" >&"$sim_in"
    wait_for "$sim_out" "nativeCallback\\('dl$i',1,\\{.*isFile" > /dev/null
    t1=$(now_ms); j1=$(ticks "$sim_pid")
    s=$((t1 - t0))
    [ "$(stat -c %s "$work/sim/Documents/big.bin")" = 104857600 ] || { echo "headless download incomplete" >&2; exit 1; }

    # A script op's trip into the page and a report's trip back, without a transfer.
    t0=$(now_ms)
    echo "{\"op\":\"script\",\"source\":\"log('pong $i')\"}" >&"$gtk_in"
    wait_for "$gtk_out" "\"text\":\"pong $i\"" > /dev/null
    t1=$(now_ms)
    ping=$((t1 - t0))

    rm -f "$work/gtk/Documents/big.bin"
    k0=$(ticks "$gtk_pid"); t0=$(now_ms)
    echo "{\"op\":\"script\",\"source\":\"download('$base/big', 'g$i')\"}" >&"$gtk_in"
    line=$(wait_for "$gtk_out" '"text":"downloaded ')
    t1=$(now_ms); k1=$(ticks "$gtk_pid")
    [[ "$line" != *failed* ]] || { echo "window download failed: $line" >&2; exit 1; }
    [ "$(stat -c %s "$work/gtk/Documents/big.bin")" = 104857600 ] || { echo "window download incomplete" >&2; exit 1; }
    read -r page n < <(sed -E 's/.*"text":"downloaded ([0-9.]+) ([0-9]+)".*/\1 \2/' <<< "$line")
    [ "$i" = 0 ] && continue
    curl_ms+=("$c"); sim_ms+=("$s"); gtk_ms+=("$((t1 - t0))"); gtk_page_ms+=("$page"); pings+=("$ping")
    gtk_cpu+=("$(((k1 - k0) * 1000 / hz))"); sim_cpu+=("$(((j1 - j0) * 1000 / hz))"); events+=("$n")
done

c=$(printf '%s\n' "${curl_ms[@]}" | median)
s=$(printf '%s\n' "${sim_ms[@]}" | median)
g=$(printf '%s\n' "${gtk_ms[@]}" | median)
p=$(printf '%s\n' "${gtk_page_ms[@]}" | median)
awk -v c="$c" -v s="$s" -v g="$g" -v p="$p" -v runs="$runs" \
    -v scpu="$(printf '%s\n' "${sim_cpu[@]}" | median)" -v ping="$(printf '%s\n' "${pings[@]}" | median)" -v cpu="$(printf '%s\n' "${gtk_cpu[@]}" | median)" -v ev="$(printf '%s\n' "${events[@]}" | median)" \
    'BEGIN { printf "download 100 MB, medians of %d alternating runs (start-up not counted):\n", runs
             printf "  curl -o          %6.0f ms\n", c
             printf "  headless (sim)   %6.0f ms   %.2fx curl\n", s, s / c
             printf "  window (gtk)     %6.0f ms   %.2fx curl   (in the page: %.0f ms, %.2fx)\n", g, g / c, p, p / c
             printf "  window: a script op into the page and a report back, no transfer: %.0f ms\n", ping
             printf "  processor time per download: window (runner, web and network processes) %.0f ms, headless %.0f ms\n", cpu, scpu
             printf "  %d progress events reached the page\n", ev }'
