#!/usr/bin/env bash
# Starts the editor on the X server of $DISPLAY, checks its main window as the window system sees
# it (title, outer size 535 x 500 at 150, 150), then ends it through File > Exit and expects a
# clean exit with code 0 and no question (no sequence exists).
set -euo pipefail

editor=$1
if [[ -z "${DISPLAY:-}" ]]; then
    echo "e2e: DISPLAY is not set; run the tests through scripts/test, which starts Xvfb" >&2
    exit 1
fi
for tool in xwininfo xdotool; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
QT_QPA_PLATFORM=xcb "$editor" >"$work/out.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --sync --onlyvisible --name '^Tessel Video Editor$' 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || { echo "e2e: no window titled 'Tessel Video Editor' appeared" >&2; cat "$work/out.log" >&2; exit 1; }

info=$(xwininfo -id "$window")
width=$(awk '/^  Width:/ {print $2}' <<<"$info")
height=$(awk '/^  Height:/ {print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
echo "e2e: window $window is ${width}x${height} at ($left, $top)"
[[ "$width" == 535 && "$height" == 500 ]] || { echo "e2e: outer size ${width}x${height}, expected 535x500" >&2; exit 1; }
[[ "$left" == 150 && "$top" == 150 ]] || { echo "e2e: position ($left, $top), expected (150, 150)" >&2; exit 1; }

# File > Exit through the menu's mnemonics. A busy machine may open the menu after the x has
# gone by: then Escape closes what opened and the keys go again, for up to half a minute.
for _ in $(seq 1 10); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key alt+f
    sleep 0.5
    xdotool key x
    for _ in $(seq 1 30); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || break
    xdotool key Escape Escape
done
if kill -0 "$pid" 2>/dev/null; then
    echo "e2e: the editor did not end after File > Exit" >&2
    exit 1
fi
status=0
wait "$pid" || status=$?
[[ "$status" == 0 ]] || { echo "e2e: exit code $status, expected 0" >&2; cat "$work/out.log" >&2; exit 1; }
echo "e2e: editor ended with code 0"
