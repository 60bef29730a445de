#!/bin/sh
# The render's recorded pictures are the source's own, upright and in order: render-bench's
# render of a 320x240 file through a lossless and a lossy compressor, its first 100 recorded
# frames (after the 2-second title card at 25 frames a second, from video frame 1 on) compared
# with the source's by ffmpeg's psnr filter. The recorded pointer covers a small corner of
# each picture; a picture turned over or from another place in the file scores far lower.
# Usage: matches_source.sh RENDER_BENCH WORK_DIR
set -eu
tool=${1:?usage: matches_source.sh RENDER_BENCH WORK_DIR}
dir=${2:?usage: matches_source.sh RENDER_BENCH WORK_DIR}
mkdir -p "$dir"
ff="ffmpeg -nostdin -hide_banner -loglevel error -y"
source="$dir/render-check-source.mp4"
# Horizontal bars (testsrc turned a quarter) so that a picture upside down differs everywhere.
$ff -f lavfi -i testsrc=size=240x320:rate=25 -vf transpose=1 -t 32 -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p "$source"

status=0
for compressor in "HuffYUV (lossless)" "MPEG-4 Part 2"; do
    out="$dir/render-check.avi"
    rm -f "$out"
    if ! "$tool" "$source" --video-compressor "$compressor" --output "$out" >"$dir/render-check.log" 2>&1; then
        echo "$compressor: render-bench failed"; cat "$dir/render-check.log"; status=1; continue
    fi
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 "$out")
    if [ "$frames" != 700 ]; then
        echo "$compressor: $frames frames in the render, 700 expected"; status=1
    fi
    worst=$($ff -i "$out" -i "$source" -lavfi \
        "[0:v]trim=start_frame=50:end_frame=150,setpts=PTS-STARTPTS,format=bgra[a];[1:v]trim=start_frame=1:end_frame=101,setpts=PTS-STARTPTS,format=bgra[b];[a][b]psnr=stats_file=-" \
        -f null - | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) { v = substr($i, 10); if (v == "inf") v = 99; n++; if (n == 1 || v + 0 < min) min = v + 0 } }
                          END { if (n != 100) print "frames:" n; else printf "%.1f\n", min }')
    echo "$compressor: worst recorded picture $worst dB"
    case "$worst" in
    frames:*) status=1 ;;
    *) awk -v w="$worst" 'BEGIN { exit !(w >= 20) }' || status=1 ;;
    esac
done
exit $status
