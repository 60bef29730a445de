#!/usr/bin/env bash
# Runs one command inside a Wayland session: a Weston compositor with XWayland, as a user's
# Wayland desktop has it. Weston runs in a window of the X server of $DISPLAY (scripts/test-env's
# Xvfb) through its x11 backend, which gives its seat a pointer and a keyboard: its headless
# backend has no seat, and XWayland 22 then dies at the first pointer warp. The command sees WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland and
# XWayland's DISPLAY, with QT_QPA_PLATFORM unset, so the editor chooses its platform itself.
# Weston is stopped on the way out; the command's status is the script's.
#
#   tests/e2e/under_weston.sh <command> [arguments...]
set -euo pipefail

fail()
{
    echo "under_weston: $*" >&2
    exit 1
}

command -v weston >/dev/null || fail "'weston' is not installed (see scripts/setup)"
command -v Xwayland >/dev/null || fail "'Xwayland' is not installed (see scripts/setup)"
command -v xdpyinfo >/dev/null || fail "'xdpyinfo' is not installed (see scripts/setup)"
[[ -n "${DISPLAY:-}" ]] || fail "DISPLAY is not set: run through scripts/test-env, which starts Xvfb"

runtime=$(mktemp -d "${TMPDIR:-/tmp}/tvr-weston.XXXXXX")
chmod 700 "$runtime"
weston_pid=
# shellcheck disable=SC2317  # reached through the trap
cleanup()
{
    local status=$?
    trap - EXIT INT TERM
    if [[ -n "$weston_pid" ]]; then
        kill -TERM "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

socket=wayland-tvr
XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --use-pixman --xwayland --socket="$socket" \
    --idle-time=0 </dev/null >"$runtime/weston.log" 2>&1 &
weston_pid=$!

# Weston announces XWayland's display once it listens on it; XWayland itself starts with the
# first X client.
display=
for ((i = 0; i < 200; i++)); do
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log" | head -n 1)
    [[ -n "$display" ]] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ -z "$display" ]]; then
    echo "under_weston: weston did not announce an XWayland display within 10 s; its log:" >&2
    sed 's/^/    /' "$runtime/weston.log" >&2
    exit 1
fi
[[ -S "$runtime/$socket" ]] || fail "weston has no Wayland socket $runtime/$socket"
for ((i = 0; i < 200; i++)); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
DISPLAY="$display" xdpyinfo >/dev/null 2>&1 || {
    echo "under_weston: XWayland does not answer on $display; weston's log:" >&2
    sed 's/^/    /' "$runtime/weston.log" >&2
    exit 1
}

export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland DISPLAY="$display"
unset QT_QPA_PLATFORM
echo "under_weston: Wayland at $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, XWayland at $DISPLAY"
status=0
"$@" || status=$?
if ((status != 0)); then
    echo "under_weston: the command failed ($status); weston's log:" >&2
    sed 's/^/    /' "$runtime/weston.log" >&2
fi
exit "$status"
