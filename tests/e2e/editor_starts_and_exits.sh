#!/usr/bin/env bash
# Starts the editor on the X server of $DISPLAY, checks its main window as the window system sees
# it (title, client area 535 x 500 with the window manager's frame outside it, the frame's corner
# at 150, 150), then ends it through File > Exit and expects a clean exit with code 0 and no
# question (no sequence exists).
set -euo pipefail

editor=$1
if [[ -z "${DISPLAY:-}" ]]; then
    echo "e2e: DISPLAY is not set; run the tests through scripts/test, which starts Xvfb" >&2
    exit 1
fi
for tool in xwininfo xdotool xprop; do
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

# The client area is 535 x 500; a window manager's frame (_NET_FRAME_EXTENTS: left, right, top,
# bottom) lies outside it, with its top-left corner at (150, 150).
frame=(0 0 0 0)
for _ in $(seq 1 100); do
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [[ -n "$extents" ]]; then
        IFS=, read -r -a frame <<<"$extents"
        break
    fi
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || break # no window manager
    sleep 0.1
done
info=
for _ in $(seq 1 100); do
    info=$(xwininfo -id "$window")
    width=$(awk '/^  Width:/ {print $2}' <<<"$info")
    height=$(awk '/^  Height:/ {print $2}' <<<"$info")
    left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    [[ "$width" == 535 && "$height" == 500 && $((left - frame[0])) == 150 && $((top - frame[2])) == 150 ]] && break
    sleep 0.1
done
echo "e2e: window $window has a client area of ${width}x${height} at ($left, $top), frame ${frame[*]}"
[[ "$width" == 535 && "$height" == 500 ]] || { echo "e2e: client size ${width}x${height}, expected 535x500" >&2; exit 1; }
outer_left=$((left - frame[0]))
outer_top=$((top - frame[2]))
[[ "$outer_left" == 150 && "$outer_top" == 150 ]] ||
    { echo "e2e: frame at ($outer_left, $outer_top), expected (150, 150)" >&2; exit 1; }
echo "e2e: outer size $((width + frame[0] + frame[1]))x$((height + frame[2] + frame[3]))"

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
