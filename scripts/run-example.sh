#!/usr/bin/env bash
# Builds Tessaro and runs the example app (examples/hello).
#   scripts/run-example.sh             in a window on the desktop; on a machine without a display,
#                                      in a window on a virtual display (Xvfb) through a short scripted
#                                      session: prints the event stream and saves a screenshot
#   scripts/run-example.sh --headless  on the simulated device through a short scripted session,
#                                      printing the event stream: a command answered, links tapped (one
#                                      opened in another app, one refused), the app opened with a URL
# Environment: BUILD_DIR (default build), SCREENSHOT (default $BUILD_DIR/hello-window.png).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
mode="window"
case "${1:-}" in
    --headless) mode="headless" ;;
    "") ;;
    *) echo "usage: $0 [--headless]" >&2; exit 2 ;;
esac

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" tessaro-run
runner="$build/apps/tessaro-run"
app="$root/examples/hello"

# Where WebKit's sandbox cannot start (many containers and chroots) the window runs without it.
if [ "$mode" = "window" ] && ! sandbox="$("$runner" --check-web-sandbox)"; then
    echo "$sandbox"
    echo "Running the window without WebKit's sandbox (TESSARO_NO_WEB_SANDBOX=1); see docs/runner.md."
    export TESSARO_NO_WEB_SANDBOX=1
fi

if [ "$mode" = "window" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "Opening $app in a window; close the window to end."
    exec "$runner" "$app"
fi

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT

if [ "$mode" = "headless" ]; then
    "$runner" --headless "$app" --data "$data" <<'SESSION'
{"op":"idle"}
{"op":"message","body":["Greeter1","Greeter","greet",["World"]]}
{"op":"message","body":["Console2","Console","logLevel",["LOG","page shows: Hello, World!"]]}
{"op":"navigate","url":"tel:+15550100","navigationType":"linkActivated"}
{"op":"navigate","url":"ftp://files.example.org/hello.zip","navigationType":"linkActivated"}
{"op":"openURL","url":"hello://greet?name=Ann"}
{"op":"idle"}
{"op":"app","event":"willResignActive"}
{"op":"app","event":"didEnterBackground"}
{"op":"app","event":"willEnterForeground"}
{"op":"app","event":"didBecomeActive"}
{"op":"idle"}
{"op":"quit"}
SESSION
    exit 0
fi

# No display: the real window on a virtual one. The page greets on its own; the session then
# presses its button, taps the tel: link (handed to another app, which is only reported here),
# opens the app with a URL, sends it to the background and back, and quits.
screenshot="${SCREENSHOT:-$build/hello-window.png}"
rm -f "$screenshot"
echo "No display: running $app in a window on a virtual display (Xvfb)."
GTK_A11Y=none TESSARO_NO_EXTERNAL_LAUNCH=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$runner" "$app" --data "$data" --control - --screenshot "$screenshot" <<'SESSION'
{"op":"idle"}
{"op":"wait","ms":1000}
{"op":"script","source":"document.getElementById('again').click()"}
{"op":"idle"}
{"op":"script","source":"document.querySelector('a[href^=\"tel:\"]').click()"}
{"op":"openURL","url":"hello://greet?name=Ann"}
{"op":"idle"}
{"op":"wait","ms":200}
{"op":"script","source":"tessaro.exec(null, null, 'Console', 'logLevel', ['LOG', 'page shows: ' + document.getElementById('opened').textContent])"}
{"op":"idle"}
{"op":"app","event":"willResignActive"}
{"op":"app","event":"didEnterBackground"}
{"op":"app","event":"willEnterForeground"}
{"op":"app","event":"didBecomeActive"}
{"op":"idle"}
{"op":"quit"}
SESSION
if [ -f "$screenshot" ]; then
    echo "Screenshot of the window: $screenshot"
else
    echo "No screenshot was saved (see the events above)." >&2
    exit 1
fi
