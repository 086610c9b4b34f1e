#!/usr/bin/env bash
# A page of 200 assets (scripts, styles, images), time to load finished, over the alternate
# engine's local scheme side by side with the default engine's application scheme: alternating
# runs of asset_page_webkit, each loading the page LOADS times; prints the medians of the runs'
# medians and the ratio alternate / default (goal: no more than 1.05).
# Without a display it runs itself under xvfb-run. Environment: BUILD_DIR (default build),
# RUNS (runs per engine, default 5), LOADS (loads per run, default 20), ASSETS (default 200).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
program="$build/bench/asset_page_webkit"
[ -x "$program" ] || { echo "build first: ninja -C $build asset_page_webkit" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
export GTK_A11Y=none NO_AT_BRIDGE=1
runs="${RUNS:-5}"
loads="${LOADS:-20}"
assets="${ASSETS:-200}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$program" --engine default --loads 3 --assets "$assets" > /dev/null  # warm-up: files in the page cache
for _ in $(seq "$runs"); do
    "$program" --engine default --loads "$loads" --assets "$assets" >> "$out"
    "$program" --engine alternate --loads "$loads" --assets "$assets" >> "$out"
done
python3 - "$out" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
by = {}
for r in rows:
    by.setdefault(r["engine"], []).append(r)
med = {}
for engine in ("default", "alternate"):
    rs = by.get(engine, [])
    med[engine] = statistics.median(r["p50_ms"] for r in rs)
    p50s = ", ".join("%.1f" % r["p50_ms"] for r in rs)
    means = statistics.mean(r["mean_ms"] for r in rs)
    print("%-9s %d assets: median load %.2f ms (runs' p50s %s; mean of means %.2f ms)"
          % (engine, rs[0]["assets"], med[engine], p50s, means))
print("ratio alternate / default: %.3f (goal <= 1.05)" % (med["alternate"] / med["default"]))
PY
