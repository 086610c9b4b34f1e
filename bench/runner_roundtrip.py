#!/usr/bin/env python3
"""Round trips page -> native -> page in tessaro-run running an app, as users run it.

Writes a small app bundle (the repository's tessaro.js, the Greeter plug-in the runner carries) whose
page calls Greeter.greet CALLS times in a row, each call made from the previous call's success
callback, and logs its figures through the Console plug-in. The runner runs in its window (needs a
display), with or without --control; with it, every event is read as an observer would.

Page clocks are coarse (1 ms), so the page times blocks of 25 calls: the mean is the whole run's,
p50 and p95 are taken over the blocks' means.
Prints one JSON line: {"metric":"runner_roundtrip","control":bool,"mean_us":..,"p50_us":..,"p95_us":..}
Usage: runner_roundtrip.py RUNNER TESSARO_JS [--control] [--calls N]
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

CONFIG = """<?xml version='1.0' encoding='utf-8'?>
<widget id="org.orvane.tessaro.benchrunner" version="1.0.0" xmlns="http://www.w3.org/ns/widgets">
    <name>Bench</name>
    <content src="index.html" />
    <feature name="TSRWebViewEngine"><param name="ios-package" value="TSRWebViewEngine" /></feature>
    <feature name="Console"><param name="ios-package" value="TSRLogger" /><param name="onload" value="true" /></feature>
    <feature name="Greeter"><param name="ios-package" value="HelloGreeter" /></feature>
    <preference name="SplashScreenDelay" value="0" />
    <preference name="FadeSplashScreenDuration" value="0" />
</widget>
"""

PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.orvane.tessaro.benchrunner</string>
<key>CFBundleDisplayName</key><string>Bench</string>
</dict></plist>
"""

PAGE = """<!doctype html><html><head><title>bench</title><script src="tessaro.js"></script><script>
var CALLS = %d, WARMUP = 50, BLOCK = 25;
var done = 0, start = 0, blockStart = 0, blocks = [];
function trip() {
  tessaro.exec(function () {
    done++;
    if (done === WARMUP) { start = blockStart = performance.now(); }
    if (done > WARMUP && (done - WARMUP) %% BLOCK === 0) {
      var now = performance.now();
      blocks.push((now - blockStart) * 1000 / BLOCK);
      blockStart = now;
    }
    if (done < WARMUP + CALLS) { trip(); return; }
    var mean = (performance.now() - start) * 1000 / CALLS;
    tessaro.exec(null, null, 'Console', 'logLevel',
                 ['LOG', 'TSRBENCH ' + JSON.stringify({ mean_us: mean, blocks: blocks })]);
  }, null, 'Greeter', 'greet', ['World']);
}
document.addEventListener('deviceready', function () { setTimeout(trip, 200); });
</script></head><body>bench</body></html>
"""


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]


def main():
    runner, bridge = sys.argv[1], sys.argv[2]
    control = "--control" in sys.argv
    calls = int(sys.argv[sys.argv.index("--calls") + 1]) if "--calls" in sys.argv else 1000
    root = tempfile.mkdtemp(prefix="tsr-runner-bench-")
    try:
        www = os.path.join(root, "App", "www")
        os.makedirs(www)
        with open(os.path.join(root, "App", "config.xml"), "w") as f:
            f.write(CONFIG)
        with open(os.path.join(root, "App", "Info.plist"), "w") as f:
            f.write(PLIST)
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write(PAGE % calls)
        shutil.copy(bridge, os.path.join(www, "tessaro.js"))
        args = [runner, os.path.join(root, "App"), "--data", os.path.join(root, "data")]
        if control:
            args += ["--control", "-"]
        proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        found = None
        deadline = time.time() + 120
        streams = [proc.stdout, proc.stderr]
        buffers = {proc.stdout: b"", proc.stderr: b""}
        while found is None and time.time() < deadline and streams:
            ready, _, _ = select.select(streams, [], [], 1.0)
            for stream in ready:
                chunk = os.read(stream.fileno(), 65536)
                if not chunk:
                    streams.remove(stream)
                    continue
                buffers[stream] += chunk
                *lines, buffers[stream] = buffers[stream].split(b"\n")
                for line in lines:
                    text = line.decode("utf-8", "replace")
                    if "TSRBENCH " not in text or found is not None:
                        continue
                    if text.startswith("{"):  # a "log" event of the control protocol
                        text = next(v for v in json.loads(text).values() if isinstance(v, str) and "TSRBENCH " in v)
                    found = json.loads(text[text.find("TSRBENCH ") + 9:])
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        if found is None:
            print("runner_roundtrip: no figures from the page", file=sys.stderr)
            return 1
        blocks = found["blocks"]
        print(json.dumps({"bench": "tessaro_run", "metric": "runner_roundtrip", "control": control,
                          "calls": calls, "mean_us": round(found["mean_us"], 1),
                          "p50_us": round(percentile(blocks, 0.5), 1),
                          "p95_us": round(percentile(blocks, 0.95), 1)}))
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
