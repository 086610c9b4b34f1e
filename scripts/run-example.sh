#!/usr/bin/env bash
# Builds Tessaro and runs the example app headless through a short scripted session, printing the
# event stream: start-up, a command answered, links tapped (one opened in another app, one refused),
# the app opened with a URL, background and foreground, quit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" tessaro-run

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT

"$build/apps/tessaro-run" --headless "$root/examples/hello" --data "$data" <<'SESSION'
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
