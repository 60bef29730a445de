#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree elsewhere (an installed tree must not
# depend on where it was first put), and checks it: exactly the expected files, valid desktop
# entries whose programs and icons are in the tree, the help page as in the sources, an installed
# aviconvert that lists the same compressors as the built one, and an installed editor whose
# Help command opens the installed page while the built one still opens the page beside it (seen
# through a stand-in for xdg-open).
#
#   install_into_prefix.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
fail()
{
    echo "e2e: $*" >&2
    exit 1
}
if [[ -z "${DISPLAY:-}" ]]; then
    fail "DISPLAY is not set; run the tests through scripts/test, which starts Xvfb"
fi
for tool in desktop-file-validate identify xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/setup)"
done

work=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
mv "$work/first" "$work/tree"
prefix=$work/tree

help=share/tesselvideorecorder/help/helpTesselVideoEditor.html
expected="bin/TesselVideoRecorder
bin/aviconvert
$help
share/tesselvideorecorder/help/recovery-question.png
share/applications/aviconvert.desktop
share/applications/tesselvideorecorder.desktop
share/icons/hicolor/64x64/apps/aviconvert.png
share/icons/hicolor/64x64/apps/tesselvideorecorder.png"
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[[ "$installed" == "$(LC_ALL=C sort <<<"$expected")" ]] ||
    fail "installed files differ from the expected ones:$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$installed") | sed 's/^/\n    /')"
for program in TesselVideoRecorder aviconvert; do
    [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not executable"
done
cmp -s "$prefix/$help" "$source/resources/help/helpTesselVideoEditor.html" || fail "the installed help page is not the source's"

# Each desktop entry is valid and names a program and an icon of the tree.
for entry in "$prefix"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "$(basename "$entry") is not a valid desktop entry"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [[ -x "$prefix/bin/$exec_name" ]] || fail "$(basename "$entry") runs '$exec_name', which is not in bin/"
    png=$prefix/share/icons/hicolor/64x64/apps/$icon.png
    [[ -f "$png" ]] || fail "$(basename "$entry") shows icon '$icon', which is not installed"
    size=$(identify -format '%m %wx%h' "$png")
    [[ "$size" == "PNG 64x64" ]] || fail "$icon.png is '$size', expected a 64x64 PNG"
done

# The installed converter runs and knows the same compressors as the built one.
listed=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/aviconvert" --list-compressors) ||
    fail "the installed aviconvert --list-compressors failed"
[[ -n "$listed" ]] || fail "the installed aviconvert lists no compressor"
[[ "$listed" == "$(QT_QPA_PLATFORM=offscreen "$build/bin/aviconvert" --list-compressors)" ]] ||
    fail "the installed aviconvert lists other compressors than the built one"
echo "e2e: installed aviconvert lists $(wc -l <<<"$listed") compressors"

# The editor's Help command (key R) hands the page to the desktop's opener, here a stand-in that
# notes what it was given. Checked for the installed editor and for the one in the build tree,
# which keeps its page beside it.
mkdir "$work/opener"
cat >"$work/opener/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/opened.part" && mv "$work/opened.part" "$work/opened"
EOF
chmod +x "$work/opener/xdg-open"

help_opens()
{
    local editor=$1 page=$2 window="" opened
    rm -f "$work/opened"
    PATH="$work/opener:$PATH" QT_QPA_PLATFORM=xcb "$editor" >"$work/editor.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name '^Tessel Video Editor$' 2>/dev/null | head -n 1 || true)
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || { cat "$work/editor.log" >&2; fail "$editor showed no main window"; }
    # A busy machine may take the key before the window is ready for it: pressed again every
    # two seconds (a second page opened would do no harm), for up to half a minute.
    for _ in $(seq 1 15); do
        xdotool windowfocus --sync "$window"
        xdotool key r
        for _ in $(seq 1 20); do
            [[ -f "$work/opened" ]] && break
            sleep 0.1
        done
        [[ -f "$work/opened" ]] && break
    done
    [[ -f "$work/opened" ]] || { cat "$work/editor.log" >&2; fail "Help of $editor opened nothing"; }
    opened=$(<"$work/opened")
    [[ "${opened#file://}" == "$page" ]] || fail "Help of $editor opened '$opened', expected $page"
    echo "e2e: Help opened $opened"

    # Ending the editor cleanly is another test's business.
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
}

help_opens "$prefix/bin/TesselVideoRecorder" "$prefix/$help"
help_opens "$build/bin/TesselVideoRecorder" "$(cd "$build/bin" && pwd)/helpTesselVideoEditor.html"
