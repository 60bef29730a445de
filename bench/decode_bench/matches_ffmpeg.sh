#!/bin/sh
# Checks that decode-bench prints exactly ffmpeg's framemd5 lines for a B-frame AVI and an
# MPEG program stream, decoded in order and after seeks, and that the options which need the
# engine say they are not available.
# Usage: matches_ffmpeg.sh DECODE_BENCH WORK_DIR
set -eu
bench=$1
dir=$2
mkdir -p "$dir"
ff="ffmpeg -nostdin -hide_banner -loglevel error"

check() {
    file=$1
    $ff -i "$file" -map 0:v:0 -vf format=bgra -f framemd5 - | grep -v '^#' >"$file.ref"
    "$bench" "$file" >"$file.out"
    grep -v '^#' "$file.out" | diff "$file.ref" -
    grep -q '^# throughput: [0-9.]* fps$' "$file.out"
    # After each seek to frame N, the line ffmpeg prints for frame N.
    "$bench" "$file" --seek 30 --seek 5 --seek 29 --seek 0 --seek 17 | grep -v '^#' >"$file.seek"
    for n in 30 5 29 0 17; do sed -n "$((n + 1))p" "$file.ref"; done | diff - "$file.seek"
}

$ff -y -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 40 -c:v mpeg4 -g 12 -bf 2 "$dir/bframes.avi"
check "$dir/bframes.avi"
$ff -y -f lavfi -i testsrc2=size=160x120:rate=30000/1001 -frames:v 40 -c:v mpeg1video -g 12 -bf 2 "$dir/ntsc.mpg"
check "$dir/ntsc.mpg"

for option in "--orientation 1" "--signature"; do
    if "$bench" "$dir/bframes.avi" $option 2>"$dir/option.err" >/dev/null; then
        echo "decode-bench accepted $option" >&2
        exit 1
    fi
    grep -q "not available yet" "$dir/option.err"
done
echo "decode-bench matches ffmpeg"
