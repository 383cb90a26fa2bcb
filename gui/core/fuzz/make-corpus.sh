#!/usr/bin/env bash
# Regenerates the small seed corpus of the image fuzz targets with
# ImageMagick.  The files are kept in the repository; run this only to
# change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
c=$here/corpus
rm -rf "$c"
mkdir -p "$c"/{b16,bmp,gif,jpeg,png}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A small picture with some structure.
convert -size 12x9 gradient:red-blue -fill lime -draw "rectangle 2,2 6,5" "$tmp/pic.png"

# BMP: 1, 4, 8 and 24 bits, uncompressed (v3 header).
convert "$tmp/pic.png" -type truecolor BMP3:"$c/bmp/rgb24.bmp"
convert "$tmp/pic.png" -colors 200 -type palette BMP3:"$c/bmp/pal8.bmp"
convert "$tmp/pic.png" -colors 12 -type palette BMP3:"$c/bmp/pal4.bmp"
convert "$tmp/pic.png" -monochrome -type bilevel BMP3:"$c/bmp/mono1.bmp"

# GIF: a still picture, a three-frame animation, an interlaced one.
convert "$tmp/pic.png" "$c/gif/still.gif"
convert -delay 10 -size 8x6 xc:red xc:lime xc:blue -loop 0 "$c/gif/anim3.gif"
convert "$tmp/pic.png" -interlace GIF "$c/gif/interlaced.gif"

# JPEG: baseline colour, progressive colour, gray.
convert "$tmp/pic.png" -quality 80 "$c/jpeg/base.jpg"
convert "$tmp/pic.png" -quality 80 -interlace JPEG "$c/jpeg/progressive.jpg"
convert "$tmp/pic.png" -colorspace Gray "$c/jpeg/gray.jpg"

# PNG: RGB, RGBA, palette, gray 1 and 8 bits, 16-bit, interlaced.
convert "$tmp/pic.png" PNG24:"$c/png/rgb.png"
convert "$tmp/pic.png" -alpha set -channel A -evaluate set 50% PNG32:"$c/png/rgba.png"
convert "$tmp/pic.png" -colors 16 PNG8:"$c/png/pal.png"
convert "$tmp/pic.png" -monochrome -depth 1 "$c/png/gray1.png"
convert "$tmp/pic.png" -colorspace Gray -depth 8 "$c/png/gray8.png"
convert "$tmp/pic.png" -depth 16 PNG48:"$c/png/rgb16.png"
convert "$tmp/pic.png" -interlace PNG PNG24:"$c/png/interlaced.png"

# B16: a 54-byte header and 32-bit pixels, from the 24-bit BMP's pixels.
python3 - "$c/bmp/rgb24.bmp" "$c/b16" <<'PY'
import struct, sys
bmp = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', bmp, 10)[0]
w, h = struct.unpack_from('<ii', bmp, 18)
stride = (24 * w + 31) // 32 * 4
def b16(key):
    hdr = bytearray(54)
    struct.pack_into('<H', hdr, 10, 54)
    struct.pack_into('<H', hdr, 18, w)
    struct.pack_into('<H', hdr, 22, abs(h))
    if key is not None:
        hdr[46] = 1
        struct.pack_into('<I', hdr, 48, key)
    px = bytearray()
    for y in range(abs(h)):
        row = bmp[off + (abs(h) - 1 - y) * stride:]
        for x in range(w):
            px += bytes((row[3 * x], row[3 * x + 1], row[3 * x + 2], 0))
    return bytes(hdr) + bytes(px)
open(sys.argv[2] + '/plain.b16', 'wb').write(b16(None))
open(sys.argv[2] + '/key.b16', 'wb').write(b16(0x00FF00))
PY
ls -la "$c"/*
