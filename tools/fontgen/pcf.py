"""Reader of X11 PCF bitmap fonts (the compiled form Debian's xfonts packages ship)."""
import gzip
import struct

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_BYTE_MASK = 1 << 2
PCF_BIT_MASK = 1 << 3
PCF_COMPRESSED_METRICS = 0x100


class Glyph:
    def __init__(self, lsb, rsb, width, ascent, descent):
        self.lsb, self.rsb, self.width = lsb, rsb, width
        self.ascent, self.descent = ascent, descent
        self.rows = []  # one int a row, bit (w-1-x) is column x of the ink box


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith('.gz') else open
        with opener(path, 'rb') as f:
            self.data = f.read()
        if self.data[:4] != b'\x01fcp':
            raise ValueError('%s: not a PCF font' % path)
        count, = struct.unpack_from('<i', self.data, 4)
        self.tables = {}
        for i in range(count):
            t, fmt, size, off = struct.unpack_from('<iiii', self.data, 8 + 16 * i)
            self.tables[t] = (fmt, size, off)
        self._read_accelerators()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _table(self, kind):
        fmt, size, off = self.tables[kind]
        fmt2, = struct.unpack_from('<i', self.data, off)
        order = '>' if fmt2 & PCF_BYTE_MASK else '<'
        return fmt2, order, off + 4

    def _read_accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, o, p = self._table(kind)
        self.ascent, self.descent = struct.unpack_from(o + 'ii', self.data, p + 8)

    def _read_metrics(self):
        fmt, o, p = self._table(PCF_METRICS)
        self.glyphs = []
        if fmt & PCF_COMPRESSED_METRICS:
            n, = struct.unpack_from(o + 'h', self.data, p)
            p += 2
            for i in range(n):
                v = [b - 0x80 for b in self.data[p:p + 5]]
                p += 5
                self.glyphs.append(Glyph(*v))
        else:
            n, = struct.unpack_from(o + 'i', self.data, p)
            p += 4
            for i in range(n):
                v = struct.unpack_from(o + 'hhhhhH', self.data, p)
                p += 12
                self.glyphs.append(Glyph(*v[:5]))

    def _read_bitmaps(self):
        fmt, o, p = self._table(PCF_BITMAPS)
        n, = struct.unpack_from(o + 'i', self.data, p)
        offsets = struct.unpack_from(o + '%di' % n, self.data, p + 4)
        p += 4 + 4 * n + 16
        pad = 1 << (fmt & 3)
        msb_bit = bool(fmt & PCF_BIT_MASK)
        unit = 1 << ((fmt >> 4) & 3)
        msb_byte = bool(fmt & PCF_BYTE_MASK)
        for g, goff in zip(self.glyphs, offsets):
            w = g.rsb - g.lsb
            h = g.ascent + g.descent
            stride = ((w + 7) // 8 + pad - 1) // pad * pad
            for r in range(h):
                raw = bytearray(self.data[p + goff + r * stride:p + goff + (r + 1) * stride])
                if unit > 1 and msb_byte != msb_bit:
                    for u in range(0, len(raw), unit):
                        raw[u:u + unit] = raw[u:u + unit][::-1]
                if not msb_bit:
                    raw = bytearray(int('{:08b}'.format(b)[::-1], 2) for b in raw)
                bits = int.from_bytes(raw, 'big') >> (stride * 8 - w) if w > 0 else 0
                g.rows.append(bits)

    def _read_encodings(self):
        fmt, o, p = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, self.default = struct.unpack_from(o + 'hhhhh', self.data, p)
        p += 10
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        idx = struct.unpack_from(o + '%dH' % n, self.data, p)
        self.map = {}
        for i, g in enumerate(idx):
            if g != 0xFFFF:
                b1 = min1 + i // (max2 - min2 + 1)
                b2 = min2 + i % (max2 - min2 + 1)
                self.map[(b1 << 8) | b2] = g

    def pixels(self, codepoint):
        """The set pixels of codepoint as (x, y) from the top left of the font's
        box (x 0 at the origin, y 0 at the ascent above the baseline), or None
        when the font has no glyph."""
        gi = self.map.get(codepoint)
        if gi is None:
            return None
        g = self.glyphs[gi]
        w = g.rsb - g.lsb
        y0 = self.ascent - g.ascent
        return {(g.lsb + x, y0 + r)
                for r, bits in enumerate(g.rows) for x in range(w) if bits >> (w - 1 - x) & 1}

    def cell(self, codepoint, width, height, top=0, left=0):
        """The glyph of codepoint in a width x height cell (rows of ints, bit width-1 is
        column 0), or None when the font has no glyph. top drops that many rows of the
        font's own cell, left moves the glyph right."""
        gi = self.map.get(codepoint)
        if gi is None:
            return None
        g = self.glyphs[gi]
        out = [0] * height
        w = g.rsb - g.lsb
        y0 = self.ascent - g.ascent - top
        for r, bits in enumerate(g.rows):
            y = y0 + r
            if not 0 <= y < height:
                continue
            for x in range(w):
                if bits >> (w - 1 - x) & 1:
                    cx = g.lsb + x + left
                    if 0 <= cx < width:
                        out[y] |= 1 << (width - 1 - cx)
        return out
