#!/usr/bin/env bash
# Starts the editor with a temporary directory holding three sound-track folders: one whose owner
# has ended (its lock held by no one), one whose owner lives (its lock held by a running process)
# and one without an owner's lock. Once the main window is up, only the first must be gone.
set -euo pipefail

editor=$1
if [[ -z "${DISPLAY:-}" ]]; then
    echo "e2e: DISPLAY is not set; run the tests through scripts/test-env, which starts Xvfb" >&2
    exit 1
fi
for tool in xdotool flock; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 700 "$work"
pid=
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

make_folder()
{
    mkdir -m 700 "$work/$1"
    echo "track" >"$work/$1/SoundTrack1.avi"
}
make_folder tvr-Dead01
echo "999999 1" >"$work/tvr-Dead01/owner.lock"
make_folder tvr-Live01
echo "$$ 1" >"$work/tvr-Live01/owner.lock"
make_folder tvr-NoLk01
# A living owner: this script holds the lock, as a running editor does.
exec {lock_fd}<"$work/tvr-Live01/owner.lock"
flock -n "$lock_fd" || { echo "e2e: cannot take the living owner's lock" >&2; exit 1; }

TMPDIR="$work" QT_QPA_PLATFORM=xcb "$editor" >"$work/out.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --sync --onlyvisible --name '^Tessel Video Editor$' 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || { echo "e2e: no window titled 'Tessel Video Editor' appeared" >&2; cat "$work/out.log" >&2; exit 1; }

failed=0
[[ ! -e "$work/tvr-Dead01" ]] || { echo "e2e: the folder of an ended owner is still there" >&2; failed=1; }
[[ -f "$work/tvr-Live01/SoundTrack1.avi" ]] || { echo "e2e: the folder of a living owner was touched" >&2; failed=1; }
[[ -f "$work/tvr-NoLk01/SoundTrack1.avi" ]] || { echo "e2e: a folder without an owner's lock was touched" >&2; failed=1; }
[[ "$failed" == 0 ]] && echo "e2e: only the ended owner's folder was removed"
exit "$failed"
