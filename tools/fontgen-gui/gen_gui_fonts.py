#!/usr/bin/env python3
"""Generates the glyph tables of the toolkit's six built-in fonts and the
bitmaps of its 17 built-in icons.

Fonts 0..2 (6x8, 12x16, 16x24 cells) are converted from bitmap fonts that
Debian packages: misc-fixed 5x8 and 9x15B of xfonts-base (public domain) and
Terminus 12x24 bold of xfonts-terminus (SIL Open Font License 1.1); the
licences are written beside the tables.  Characters are mapped to CP1251
through Python's codec.  Fonts 3..5 are a
seven-segment style drawn here.  The icons are drawn here as ASCII art.

Usage: gen_gui_fonts.py [--fonts DIR] [--out DIR]
  DIR of fonts defaults to /usr/share/fonts/X11/misc; the output folder to
  gui/core of the source tree.  Writes zuFontData.cpp, zuIconData.cpp and
  zuFontData.LICENSE.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fontgen'))
from pcf import PcfFont  # noqa: E402  the PCF reader shared with the printer font

# --------------------------------------------------------------------------
# Glyph encoding of the toolkit: bands of 8 rows from the top, each band
# `width` bytes (one per column), bit k = row k of the band.

def encode_glyph(pixels, width, height):
    bands = (height + 7) // 8
    out = bytearray(width * bands)
    for (x, y) in pixels:
        if 0 <= x < width and 0 <= y < height:
            out[(y // 8) * width + x] |= 1 << (y % 8)
    return bytes(out)


def cp1251_char(code):
    try:
        return bytes([code]).decode('cp1251')
    except UnicodeDecodeError:
        return None


def text_font(pcf, width, height, dx, dy):
    glyphs = []
    missing = []
    for code in range(256):
        pixels = set()
        ch = cp1251_char(code)
        if code >= 0x20 and code != 0x7F and ch is not None:
            p = pcf.pixels(ord(ch))
            if p is None:
                missing.append(code)
            else:
                pixels = {(x + dx, y + dy) for (x, y) in p}
        glyphs.append(encode_glyph(pixels, width, height))
    if missing:
        print(f'  {width}x{height}: no glyph for CP1251 codes '
              + ' '.join(f'{c:02X}' for c in missing), file=sys.stderr)
    return glyphs


# --------------------------------------------------------------------------
# Seven-segment style: digits, Latin capitals (lower case shows the
# capitals), a few signs; one frame glyph for 0x9E..0xFF and the signs that
# segments cannot show.

SEGMENTS = {
    '0': 'abcdef', '1': 'bc', '2': 'abdeg', '3': 'abcdg', '4': 'bcfg', '5': 'acdfg',
    '6': 'acdefg', '7': 'abc', '8': 'abcdefg', '9': 'abcdfg',
    'A': 'abcefg', 'B': 'cdefg', 'C': 'adef', 'D': 'bcdeg', 'E': 'adefg', 'F': 'aefg',
    'G': 'acdef', 'H': 'bcefg', 'I': 'ef', 'J': 'bcde', 'K': 'acefg', 'L': 'def',
    'M': 'abcef', 'N': 'ceg', 'O': 'abcdef', 'P': 'abefg', 'Q': 'abcfg', 'R': 'eg',
    'S': 'acdfg', 'T': 'defg', 'U': 'bcdef', 'V': 'cde', 'W': 'bdf', 'X': 'bcefg',
    'Y': 'bcdfg', 'Z': 'abdeg',
    '-': 'g', '_': 'd', '=': 'dg', "'": 'f', '"': 'bf', '[': 'adef', ']': 'abcd',
    '(': 'adef', ')': 'abcd', '|': 'ef', '?': 'abeg', '^': 'abf', '`': 'b',
}
DOTS = {'.': 'p', ',': 'p', ':': 'k', ';': 'k'}
BLANK = {' '}


def seven_segment_font(width, height, left, right, top, bottom, t):
    mid = (top + bottom) // 2
    g0 = mid - t // 2
    g1 = g0 + t

    def rect(x0, x1, y0, y1):
        return {(x, y) for x in range(x0, x1) for y in range(y0, y1)}

    seg = {
        'a': rect(left + t, right - t + 1, top, top + t),
        'd': rect(left + t, right - t + 1, bottom - t + 1, bottom + 1),
        'g': rect(left + t, right - t + 1, g0, g1),
        'f': rect(left, left + t, top + t, g0),
        'b': rect(right - t + 1, right + 1, top + t, g0),
        'e': rect(left, left + t, g1, bottom - t + 1),
        'c': rect(right - t + 1, right + 1, g1, bottom - t + 1),
    }
    cx = (left + right - t + 1) // 2
    dot = rect(cx, cx + t, bottom - t + 1, bottom + 1)
    upper = rect(cx, cx + t, (top + g0) // 2, (top + g0) // 2 + t)
    lower = rect(cx, cx + t, (g1 + bottom) // 2, (g1 + bottom) // 2 + t)
    frame = (rect(left, right + 1, top, top + t) | rect(left, right + 1, bottom - t + 1, bottom + 1)
             | rect(left, left + t, top, bottom + 1) | rect(right - t + 1, right + 1, top, bottom + 1))

    glyphs = []
    for code in range(256):
        ch = chr(code).upper() if code < 0x80 else None
        if code < 0x20 or code == 0x7F or (0x80 <= code < 0x9E) or ch in BLANK:
            pixels = set()
        elif ch in SEGMENTS:
            pixels = set().union(*(seg[s] for s in SEGMENTS[ch]))
        elif ch in DOTS:
            pixels = dot if DOTS[ch] == 'p' else upper | lower
        else:
            pixels = frame
        glyphs.append(encode_glyph(pixels, width, height))
    return glyphs


# --------------------------------------------------------------------------
# Icons.  '#' is a set pixel.  Frames and circles are computed, the small
# pictures drawn.

def art(rows):
    w = max(len(r) for r in rows)
    return w, len(rows), {(x, y) for y, r in enumerate(rows) for x, c in enumerate(r) if c == '#'}


def square_frame(n, t):
    return {(x, y) for x in range(n) for y in range(n)
            if x < t or y < t or x >= n - t or y >= n - t}


def ring(n, r_out, r_in, cx=None):
    c = (n - 1) / 2.0 if cx is None else cx
    return {(x, y) for x in range(n) for y in range(n)
            if r_in * r_in <= (x - c) ** 2 + (y - c) ** 2 <= r_out * r_out}


def line(x0, y0, x1, y1):
    # Bresenham, both ends included.
    pts = set()
    dx, dy = abs(x1 - x0), abs(y1 - y0)
    sx, sy = (1 if x1 > x0 else -1), (1 if y1 > y0 else -1)
    err = dx - dy
    while True:
        pts.add((x0, y0))
        if (x0, y0) == (x1, y1):
            return pts
        e2 = 2 * err
        if e2 > -dy:
            err -= dy
            x0 += sx
        if e2 < dx:
            err += dx
            y0 += sy


def disc(n, r):
    c = (n - 1) / 2.0
    return {(x, y) for x in range(n) for y in range(n) if (x - c) ** 2 + (y - c) ** 2 <= r * r}


def icons():
    result = []
    # 0: cancel mark: a 2-pixel frame with a diagonal cross.
    cross = {(x, y) for x in range(4, 14) for y in range(4, 14) if abs(x - y) <= 1 or abs(x + y - 17) <= 1}
    result.append((18, 18, square_frame(18, 2) | cross))
    # 1: OK mark: the same frame with a ring.
    result.append((18, 18, square_frame(18, 2) | ring(18, 5.6, 3.6)))
    # 2: battery body, right corners rounded, with the terminal.
    result.append(art([
        '###############   ',
        '#              #  ',
        '#              ## ',
        '#               # ',
        '#               ##',
        '#               ##',
        '#               ##',
        '#               ##',
        '#               # ',
        '#              ## ',
        '#              #  ',
        '###############   ',
    ]))
    # 3: charge block.
    result.append((16, 12, {(x, y) for x in range(16) for y in range(12)}))
    # 4: plug.
    result.append(art([
        '  #   #  ',
        '#########',
        '#########',
        '  #####  ',
        '   ###   ',
        '    #    ',
    ]))
    # 5: five bars rising to the right.
    bars = set()
    for i in range(5):
        h = 3 + 2 * i + (1 if i == 4 else 0)
        for x in range(i * 3 + (1 if i == 4 else 0), i * 3 + 2 + (1 if i == 4 else 0)):
            for y in range(12 - h, 12):
                bars.add((x, y))
    result.append((16, 12, bars))
    # 6: no network: thin diagonal cross.
    result.append((18, 12, line(0, 0, 17, 11) | line(17, 0, 0, 11)))
    # 7: check box.
    result.append((20, 20, square_frame(20, 2)))
    # 8: check box with a tick.
    tick = art([
        '                    ',
        '                    ',
        '                    ',
        '                    ',
        '              ##    ',
        '             ###    ',
        '            ###     ',
        '           ###      ',
        '    #     ###       ',
        '   ###   ###        ',
        '    ### ###         ',
        '     #####          ',
        '      ###           ',
        '       #            ',
    ])[2]
    result.append((20, 20, square_frame(20, 2) | tick))
    # 9: radio button.
    result.append((20, 20, ring(20, 9.6, 7.9)))
    # 10: radio button, selected.
    result.append((20, 20, ring(20, 9.6, 7.9) | disc(20, 4.6)))
    # 11: dot.
    result.append((2, 2, {(0, 0), (1, 0), (0, 1), (1, 1)}))
    # 12: Shift: the letters S and h.
    result.append(art([
        ' ###  #    ',
        '#   # #    ',
        '#     #    ',
        ' ###  # ## ',
        '    # ##  #',
        '    # #   #',
        '#   # #   #',
        ' ###  #   #',
        '           ',
        '           ',
    ]))
    # 13: Caps: an upward arrow standing on a bar.
    result.append(art([
        '    #    ',
        '   ###   ',
        '  #####  ',
        ' ####### ',
        '#########',
        '   ###   ',
        '   ###   ',
        '   ###   ',
        '         ',
        '#########',
        '#########',
    ]))
    # 14: Backspace: a leftward arrow from a bar.
    result.append(art([
        '    #     ##',
        '   ##     ##',
        '  ###     ##',
        ' ###########',
        '############',
        ' ###########',
        '  ###     ##',
        '   ##     ##',
        '    #     ##',
    ]))
    # 15: Enter: down on the right, then left.
    result.append(art([
        '        ##',
        '        ##',
        '   #    ##',
        '  ##    ##',
        ' #########',
        '##########',
        ' ##       ',
        '  #       ',
    ]))
    # 16: hide: a filled square with a bold diagonal cross cut out.
    result.append(art([
        '###########',
        '#  #####  #',
        '#   ###   #',
        '##   #   ##',
        '###     ###',
        '####   ####',
        '###     ###',
        '##   #   ##',
        '#   ###   #',
        '#  #####  #',
        '###########',
    ]))
    return result


SIZES = [(18, 18), (18, 18), (18, 12), (16, 12), (9, 6), (16, 12), (18, 12), (20, 20), (20, 20),
         (20, 20), (20, 20), (2, 2), (11, 10), (9, 11), (12, 9), (10, 8), (11, 11)]


def icon_record(w, h, pixels):
    stride = (w + 7) // 8
    out = bytearray([w, h]) + bytearray(stride * h)
    for (x, y) in pixels:
        if 0 <= x < w and 0 <= y < h:
            out[2 + y * stride + x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


def picture(w, h, pixels):
    return ['  // ' + ''.join('#' if (x, y) in pixels else '.' for x in range(w)) for y in range(h)]


# --------------------------------------------------------------------------
# Output

def c_bytes(data, indent='    ', per_line=16):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append(indent + ', '.join(f'0x{b:02X}' for b in data[i:i + per_line]) + ',')
    return lines


TERMINUS_COPYRIGHT = '/usr/share/doc/xfonts-terminus/copyright'

HEADER = '''// Generated by tools/fontgen-gui/gen_gui_fonts.py; do not edit.
'''


def write_fonts(out_dir, fonts_dir):
    specs = [
        # type, cell, source font, placement of its box in the cell
        (0, 6, 8, '5x8.pcf.gz', 0, 0),
        (1, 12, 16, '9x15B.pcf.gz', 1, 0),
        (2, 16, 24, 'ter-u24b_unicode.pcf.gz', 2, 0),
    ]
    tables = {}
    sources = {}
    for t, w, h, name, dx, dy in specs:
        pcf = PcfFont(os.path.join(fonts_dir, name))
        tables[t] = text_font(pcf, w, h, dx, dy)
        sources[t] = name
    tables[3] = seven_segment_font(6, 8, 0, 4, 0, 6, 1)
    tables[4] = seven_segment_font(12, 16, 1, 10, 1, 14, 2)
    tables[5] = seven_segment_font(16, 24, 2, 13, 1, 22, 3)
    cells = {0: (6, 8), 1: (12, 16), 2: (16, 24), 3: (6, 8), 4: (12, 16), 5: (16, 24)}

    lines = [HEADER.rstrip('\n'),
             '// Glyphs of the built-in fonts: 256 CP1251 codes each, bands of 8 rows from',
             '// the top, one byte per column, bit 0 the top row of the band.',
             '// Sources (licences in zuFontData.LICENSE): '
             + ', '.join(f'{t}: {sources[t]}' for t in range(3)) + '.',
             '// Fonts 3-5 are a seven-segment style drawn by the script.',
             '#include "zuFontData.h"', '']
    for t in range(6):
        w, h = cells[t]
        data = b''.join(tables[t])
        assert len(data) == 256 * w * ((h + 7) // 8)
        lines.append(f'const unsigned char zuMemFontGlyphs{t}[{len(data)}] = {{')
        lines += c_bytes(data)
        lines.append('};')
        lines.append('')
    with open(os.path.join(out_dir, 'zuFontData.cpp'), 'w') as f:
        f.write('\n'.join(lines))

    with open(TERMINUS_COPYRIGHT) as f:
        terminus = f.read()
    terminus = terminus[terminus.index('Terminus Font is licensed'):]
    with open(os.path.join(out_dir, 'zuFontData.LICENSE'), 'w') as f:
        f.write('Licences of the glyph data in zuFontData.cpp\n'
                '============================================\n\n'
                f'Fonts 0 and 1 are converted from the X11 misc-fixed fonts {sources[0]} and\n'
                f'{sources[1]} as Debian ships them in the package xfonts-base (upstream\n'
                'font-misc-misc).  Their licence, from that package\'s copyright file:\n\n'
                '    font-misc-misc/COPYING:\n'
                '        "Public domain font.  Share and enjoy."\n\n'
                f'Font 2 is converted from {sources[2]} of the Debian package\n'
                'xfonts-terminus (Terminus Font by Dimitar Toshkov Zhekov).  The converted\n'
                'glyph table is a Modified Version under the SIL Open Font License 1.1 and\n'
                'is distributed under that licence; it does not use the Reserved Font Name.\n'
                'The licence, from that package\'s copyright file:\n\n'
                + '\n'.join('    ' + line if line else '' for line in terminus.rstrip().split('\n'))
                + '\n\nThe seven-segment fonts 3, 4 and 5 and the icons in zuIconData.cpp were\n'
                'drawn for this project by tools/fontgen-gui/gen_gui_fonts.py.\n')


def write_icons(out_dir):
    lines = [HEADER.rstrip('\n'),
             '// The built-in one-colour icons as inline records: width, height, then',
             '// the rows from the top, ceil(width / 8) bytes a row, leftmost pixel in',
             '// bit 7.  Drawn for this project by the script.',
             '#include "zuFontData.h"', '']
    all_icons = icons()
    assert len(all_icons) == 17
    names = []
    for kind, (w, h, pixels) in enumerate(all_icons):
        assert (w, h) == SIZES[kind], (kind, w, h)
        rec = icon_record(w, h, pixels)
        lines.append(f'// kind {kind}: {w} x {h}')
        lines += picture(w, h, pixels)
        lines.append(f'static const unsigned char icon{kind}[{len(rec)}] = {{')
        lines += c_bytes(rec)
        lines.append('};')
        lines.append('')
        names.append(f'icon{kind}')
    lines.append('const unsigned char* const zuMemIconRecords[17] = {')
    lines.append('    ' + ', '.join(names) + ',')
    lines.append('};')
    lines.append('')
    with open(os.path.join(out_dir, 'zuIconData.cpp'), 'w') as f:
        f.write('\n'.join(lines))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--fonts', default='/usr/share/fonts/X11/misc')
    ap.add_argument('--out', default=os.path.join(here, '..', '..', 'gui', 'core'))
    ap.add_argument('--show', metavar='TYPE:TEXT', help='print a text in a font as ASCII art and stop')
    args = ap.parse_args()
    if args.show:
        show(args.fonts, args.show)
        return
    write_fonts(args.out, args.fonts)
    write_icons(args.out)


def show(fonts_dir, spec):
    t, text = spec.split(':', 1)
    t = int(t)
    cells = {0: (6, 8, '5x8.pcf.gz', 0, 0), 1: (12, 16, '9x15B.pcf.gz', 1, 0), 2: (16, 24, 'ter-u24b_unicode.pcf.gz', 2, 0)}
    if t in cells:
        w, h, name, dx, dy = cells[t]
        glyphs = text_font(PcfFont(os.path.join(fonts_dir, name)), w, h, dx, dy)
    else:
        w, h = {3: (6, 8), 4: (12, 16), 5: (16, 24)}[t]
        glyphs = seven_segment_font(*{3: (6, 8, 0, 4, 0, 6, 1), 4: (12, 16, 1, 10, 1, 14, 2),
                                      5: (16, 24, 2, 13, 1, 22, 3)}[t])
    codes = text.encode('cp1251')
    for y in range(h):
        row = ''
        for c in codes:
            g = glyphs[c]
            row += ''.join('#' if g[(y // 8) * w + x] >> (y % 8) & 1 else '.' for x in range(w))
        print(row)


if __name__ == '__main__':
    main()
