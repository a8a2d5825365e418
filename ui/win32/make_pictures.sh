#!/bin/sh
# Makes the Windows program's pictures from our drawings in ui/resources:
# the three tray icons (16 x 16 from the pixel-grid drawing, the larger sizes
# from the fine one) and the banner and logo as 32-bit BMPs with alpha.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert. Run it after a
# drawing changed and commit what it writes to ui/win32/pictures.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
drawings=$here/../resources
out=$here/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

render() {  # drawing width height png
  rsvg-convert --width "$2" --height "$3" --keep-aspect-ratio --background-color none \
    --output "$4" "$1"
}

for name in tray_normal tray_reset tray_failed; do
  pngs="$work/${name}_16.png"
  render "$drawings/${name}_16.svg" 16 16 "$work/${name}_16.png"
  for size in 20 24 32 40 48 64 256; do
    render "$drawings/$name.svg" "$size" "$size" "$work/${name}_$size.png"
    pngs="$pngs $work/${name}_$size.png"
  done
  # shellcheck disable=SC2086  # the list of files is meant to split
  convert $pngs -strip "$out/$name.ico"
done

# BMP4 with an alpha channel; the program multiplies the colours by it.
render "$drawings/banner.svg" 268 69 "$work/banner.png"
convert "$work/banner.png" -strip -define bmp:format=bmp4 -alpha on "$out/banner.bmp"
render "$drawings/logo.svg" 170 73 "$work/logo.png"
convert "$work/logo.png" -strip -define bmp:format=bmp4 -alpha on "$out/logo.bmp"
