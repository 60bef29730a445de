#!/bin/sh
# Checks that decode-bench prints exactly ffmpeg's framemd5 lines for a B-frame AVI and an
# MPEG program stream, decoded in order and after seeks, and that its output frames in the eight
# orientations are ffmpeg's flips and turns of the same frames, and that its comparison with the
# ffmpeg command runs.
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

# Orientation modes 0 to 7 against the ffmpeg filter that turns a picture the same way.
mode=0
for filter in null hflip vflip transpose=cclock transpose=cclock_flip hflip,vflip transpose=clock transpose=clock_flip; do
    $ff -i "$dir/bframes.avi" -vf "$filter,format=bgra" -f framemd5 - | grep -v '^#' >"$dir/mode$mode.ref"
    "$bench" "$dir/bframes.avi" --orientation $mode | grep -v '^#' | diff "$dir/mode$mode.ref" -
    mode=$((mode + 1))
done
# With the strip the frame keeps its size and differs from the plain one in every frame.
"$bench" "$dir/bframes.avi" --signature | grep -v '^#' >"$dir/signed.out"
[ "$(wc -l <"$dir/signed.out")" -eq 40 ]
[ "$(cut -d, -f5 "$dir/signed.out" | sort -u | tr -d ' ')" = 76800 ]
cut -d, -f6 "$dir/mode0.ref" >"$dir/mode0.ref.md5"
if cut -d, -f6 "$dir/signed.out" | grep -qxF -f "$dir/mode0.ref.md5"; then
    echo "decode-bench --signature left a frame without its strip" >&2
    exit 1
fi
# The comparison with the ffmpeg command decodes every frame and gets both sets of figures.
"$bench" "$dir/bframes.avi" --against-ffmpeg >"$dir/against.out"
grep -q "^$dir/bframes.avi: 40 frames of 160x120, 1 decoder thread\$" "$dir/against.out"
grep -q '^ffmpeg: *[0-9.]* s ([0-9.]* s processor), *[0-9.]* fps$' "$dir/against.out"
grep -q '^ratio decode-bench / ffmpeg: [0-9.]* (processor [0-9.]*)$' "$dir/against.out"
echo "decode-bench matches ffmpeg"
