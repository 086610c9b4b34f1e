#!/usr/bin/env bash
# Runs the shell (shell_webkit) and the bare WebKitGTK program (bare_webkit) side by side on one
# display and prints their figures and the shell's ratios to the bare program:
#   round trip page -> native -> page on the direct path (median of the runs' means and p50s), against
#   the bare program posting a plain number, posting a command entry as the bridge does, and posting
#   an entry while taking each script's value back as the bridge does,
#   the same round trip in tessaro-run running an app in its window (without and with --control
#   reading every event), against the bare program posting an entry and taking each value back,
#   the bare program answering through WebKitGTK's reply-capable message handler instead,
#   commands per second through nativeEvalAndFetch batches (shell only: the bare program has no bridge),
#   start-up to the first page load (median over alternating runs; from main() and from the launch).
# Figures are medians over the runs; p95 is the median of the runs' p95s.
# Without a display it runs itself under xvfb-run. Environment: BUILD_DIR (default build),
# RUNS (start-up runs per program, default 10), TRIP_RUNS (round-trip runs, default 3),
# CALLS (round trips per run, default 2000), BATCH (commands per batch run, default 10000).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
shell="$build/bench/shell_webkit"
bare="$build/bench/bare_webkit"
runner="$build/apps/tessaro-run"
for program in "$shell" "$bare" "$runner"; do
    [ -x "$program" ] || { echo "build first: ninja -C $build shell_webkit bare_webkit" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
export GTK_A11Y=none NO_AT_BRIDGE=1
runs="${RUNS:-10}"
trip_runs="${TRIP_RUNS:-3}"
calls="${CALLS:-2000}"
batch="${BATCH:-10000}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# One warm-up run each, so both start with the same files in the page cache.
"$bare" --startup-only > /dev/null
"$shell" --startup-only > /dev/null

echo "start-up: $runs runs each, alternating..."
for _ in $(seq "$runs"); do
    "$bare" --startup-only --t0 "$(date +%s%N)" >> "$out/bare.jsonl"
    "$shell" --startup-only --t0 "$(date +%s%N)" >> "$out/shell.jsonl"
done
echo "round trips: $trip_runs runs each of $calls calls; batches of $batch commands..."
for _ in $(seq "$trip_runs"); do
    "$bare" --calls "$calls" >> "$out/bare.jsonl"
    "$bare" --calls "$calls" --message entry >> "$out/bare_entry.jsonl"
    "$bare" --calls "$calls" --message entry --reply >> "$out/bare_reply.jsonl"
    "$shell" --calls "$calls" --batch "$batch" >> "$out/shell.jsonl"
    "$bare" --calls "$calls" --message-reply >> "$out/bare_message_reply.jsonl"
    python3 "$root/bench/runner_roundtrip.py" "$runner" "$root/js/tessaro.js" --calls "$calls" >> "$out/runner.jsonl"
    python3 "$root/bench/runner_roundtrip.py" "$runner" "$root/js/tessaro.js" --calls "$calls" --control \
        >> "$out/runner_control.jsonl"
done

python3 - "$out/bare.jsonl" "$out/shell.jsonl" "$out/bare_entry.jsonl" "$out/bare_reply.jsonl" \
    "$out/bare_message_reply.jsonl" "$out/runner.jsonl" "$out/runner_control.jsonl" <<'PY'
import json, statistics, sys

def load(path):
    rows = {}
    for line in open(path):
        line = line.strip()
        if line:
            row = json.loads(line)
            rows.setdefault(row["metric"], []).append(row)
    return rows

bare, shell, entry, reply = load(sys.argv[1]), load(sys.argv[2]), load(sys.argv[3]), load(sys.argv[4])
message_reply, runner, runner_control = load(sys.argv[5]), load(sys.argv[6]), load(sys.argv[7])
med = lambda rows, key: statistics.median(r[key] for r in rows)

def line(name, b, s, unit, goal=None):
    ratio = s / b if b else float("nan")
    verdict = ""
    if goal is not None:
        verdict = "  (goal: within %d%%: %s)" % (round((goal - 1) * 100), "met" if ratio <= goal else "MISSED")
    print("%-34s bare %9.1f %-3s shell %9.1f %-3s ratio %.3f%s" % (name, b, unit, s, unit, ratio, verdict))

print()
print("figure                              (medians over runs)")
line("round trip, mean per call", med(bare["roundtrip"], "mean_us"), med(shell["roundtrip"], "mean_us"), "us", 1.10)
line("round trip, p50 per call", med(bare["roundtrip"], "p50_us"), med(shell["roundtrip"], "p50_us"), "us")
line("round trip, p95 per call", med(bare["roundtrip"], "p95_us"), med(shell["roundtrip"], "p95_us"), "us")
print("against the bare program posting a command entry (the bridge's message) instead of a number:")
line("  round trip, mean per call", med(entry["roundtrip"], "mean_us"), med(shell["roundtrip"], "mean_us"), "us", 1.10)
line("  round trip, p50 per call", med(entry["roundtrip"], "p50_us"), med(shell["roundtrip"], "p50_us"), "us")
print("against the bare program posting a command entry and taking each script's value back, as the bridge does:")
line("  round trip, mean per call", med(reply["roundtrip"], "mean_us"), med(shell["roundtrip"], "mean_us"), "us", 1.10)
line("  round trip, p50 per call", med(reply["roundtrip"], "p50_us"), med(shell["roundtrip"], "p50_us"), "us")
line("  round trip, p95 per call", med(reply["roundtrip"], "p95_us"), med(shell["roundtrip"], "p95_us"), "us")
print("tessaro-run running an app (page-timed, p50/p95 over blocks of 25 calls), against the bare program posting an entry:")
for name, rows, goal in (("runner", runner, 1.10), ("runner --control", runner_control, 1.25)):
    if rows.get("runner_roundtrip"):
        line("  %s, mean" % name, med(entry["roundtrip"], "mean_us"), med(rows["runner_roundtrip"], "mean_us"), "us", goal)
        line("  %s, p50" % name, med(entry["roundtrip"], "p50_us"), med(rows["runner_roundtrip"], "p50_us"), "us", goal)
        line("  %s, p95" % name, med(entry["roundtrip"], "p95_us"), med(rows["runner_roundtrip"], "p95_us"), "us")
print("tessaro-run as above, against the bare program posting an entry and taking each script's value back (the same work):")
for name, rows, goal in (("runner", runner, 1.10), ("runner --control", runner_control, 1.25)):
    if rows.get("runner_roundtrip"):
        line("  %s, mean" % name, med(reply["roundtrip"], "mean_us"), med(rows["runner_roundtrip"], "mean_us"), "us", goal)
        line("  %s, p50" % name, med(reply["roundtrip"], "p50_us"), med(rows["runner_roundtrip"], "p50_us"), "us", goal)
if message_reply.get("roundtrip"):
    print("the bare program answering through the reply-capable message handler, against evaluating a script (entry):")
    line("  round trip, mean per call", med(entry["roundtrip"], "mean_us"), med(message_reply["roundtrip"], "mean_us"), "us")
    line("  round trip, p50 per call", med(entry["roundtrip"], "p50_us"), med(message_reply["roundtrip"], "p50_us"), "us")
line("start-up from main() to load", med(bare["startup_to_load_finished"], "ms_since_main"),
     med(shell["startup_to_page_did_load"], "ms_since_main"), "ms", 1.15)
line("start-up from launch to load", med(bare["startup_to_load_finished"], "ms_since_launch"),
     med(shell["startup_to_page_did_load"], "ms_since_launch"), "ms", 1.15)
b = shell.get("batch", [])
if b:
    print("%-34s %d commands: %.0f commands/s run, %.0f commands/s answered in the page (%.3f s)" % (
        "batch path (shell only)", b[0]["commands"], med(b, "commands_per_s_run"),
        med(b, "commands_per_s_answered"), med(b, "seconds_all_answered")))
PY
