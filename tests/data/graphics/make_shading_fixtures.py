#!/usr/bin/env python3
"""Writes one-page PDF fixtures for every shading type and both pattern types, and the facts the
tests check them against, worked out here from the format's definitions: mesh data packed by this
script's own bit writer, the vertices, triangles and patches it encodes, and the pieces that the
subdivision rules give (band and ring colours, piece counts, tile positions).

Run:  python3 tests/data/graphics/make_shading_fixtures.py
      (writes tests/data/graphics/shading/*.pdf and tests/data/graphics/ShadingExpected.inc)

Every page is 200 x 100 with the identity as its default matrix; colours are 16.16 fixed point,
truncated toward zero.
"""
import math
import os

here = os.path.dirname(os.path.abspath(__file__))
outdir = os.path.join(here, "shading")


def fixed(v):
    return int(math.trunc(v * 65536))


class Bits:
    """Most significant bit first; align() pads to the next byte."""

    def __init__(self):
        self.acc, self.n, self.out = 0, 0, bytearray()

    def put(self, value, bits):
        for i in reversed(range(bits)):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0

    def align(self):
        while self.n:
            self.put(0, 1)

    def data(self):
        self.align()
        return bytes(self.out)


def pdf(page_content, resources, extra_objects=()):
    """A file of catalog, pages, page, contents and the extra objects (numbered from 5)."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + resources +
            b" /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(page_content) + page_content + b"\nendstream"]
    objs += list(extra_objects)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def stream(dict_text, data):
    return b"<< " + dict_text + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def near(a, b):
    return all(abs(x - y) <= 256 for x, y in zip(a, b))


def avg(a, b):
    return [int((x + y) / 2) if (x + y) >= 0 else -int(-(x + y) / 2) for x, y in zip(a, b)]


expected = []  # lines of C++


def emit(name, value):
    expected.append("static const %s;" % (value % name) if "%s" in value else value)


def carr(values, fmt="%r"):
    return "{" + ", ".join(fmt % v for v in values) + "}"


# ------------------------------------------------------------------ type 1: function-based

def function_pieces(f, domain, depth_limit=6):
    """Colours of the pieces in drawing order (one component)."""
    x0, y0, x1, y1 = domain
    pieces = []

    def cell(xa, ya, xb, yb, c, depth):
        flat = near(c[0], c[1]) and near(c[1], c[2]) and near(c[2], c[3]) and near(c[3], c[0])
        xm, ym = (xa + xb) / 2, (ya + yb) / 2
        if (flat and depth > 0) or depth == depth_limit:
            pieces.append(f(xm, ym))
            return
        l, r, b, t, m = f(xa, ym), f(xb, ym), f(xm, ya), f(xm, yb), f(xm, ym)
        cell(xa, ya, xm, ym, [c[0], l, b, m], depth + 1)
        cell(xa, ym, xm, yb, [l, c[1], m, t], depth + 1)
        cell(xm, ya, xb, ym, [b, m, c[2], r], depth + 1)
        cell(xm, ym, xb, yb, [m, t, r, c[3]], depth + 1)

    cell(x0, y0, x1, y1, [f(x0, y0), f(x0, y1), f(x1, y0), f(x1, y1)], 0)
    return pieces


def write_function_shadings():
    ramp = stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", b"{ add 0.5 mul }")
    flat = stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", b"{ pop pop 0.5 }")
    res = (b"<< /Shading << /Ramp << /ShadingType 1 /ColorSpace /DeviceGray /Matrix "
           b"[100 0 0 50 0 0] /Function 5 0 R >> /Flat << /ShadingType 1 /ColorSpace /DeviceGray "
           b"/Domain [0 2 0 1] /Function 6 0 R >> >> >>")
    with open(os.path.join(outdir, "function.pdf"), "wb") as fh:
        fh.write(pdf(b"/Ramp sh /Flat sh", res, [ramp, flat]))
    ramp_pieces = function_pieces(lambda x, y: [fixed((x + y) * 0.5)], (0, 0, 1, 1))
    flat_pieces = function_pieces(lambda x, y: [fixed(0.5)], (0, 0, 2, 1))
    expected.append("// function.pdf: /Ramp sh then /Flat sh.")
    expected.append("static const int functionRampPieces = %d;" % len(ramp_pieces))
    expected.append("static const int functionRampFirstGray[] = %s;" %
                    carr([p[0] for p in ramp_pieces[:6]], "%d"))
    expected.append("static const int functionFlatPieces = %d;" % len(flat_pieces))


# ------------------------------------------------------------------ type 2: axial

def axial_bands(coords, t0, t1, extend, clip, f):
    """(colour, start position, end position) of each band, positions on the axis."""
    x0, y0, x1, y1 = coords
    dx, dy = x1 - x0, y1 - y0
    mul = 1 / (dx * dx + dy * dy)
    xmin, ymin, xmax, ymax = clip
    ts = [((cx - x0) * dx + (cy - y0) * dy) * mul for cx in (xmin, xmax) for cy in (ymin, ymax)]
    tmin, tmax = min(ts), max(ts)
    if tmin < 0 and not extend[0]:
        tmin = 0
    if tmax > 1 and not extend[1]:
        tmax = 1

    def color(s):
        tt = t0 if s < 0 else t1 if s > 1 else t0 + (t1 - t0) * s
        return f(tt)

    ta = [0.0] * 257
    nxt = [0] * 257
    ta[0], ta[128], ta[256] = tmin, (tmin + tmax) / 2, tmax
    nxt[0], nxt[128] = 128, 256
    c0 = color(ta[0])
    c1 = c0
    bands = []
    i = 0
    while i < 256:
        j = nxt[i]
        while j > i + 1:
            c1 = color(ta[j])
            if near(c1, c0):
                break
            k = (i + j) // 2
            ta[k] = (ta[i] + ta[j]) / 2
            nxt[i], nxt[k] = k, j
            j = k
        bands.append((avg(c0, c1), x0 + ta[i] * dx, x0 + ta[j] * dx))
        c0 = c1
        i = nxt[i]
    return bands


def write_axial_shadings():
    gray = b"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
    res = (b"<< /Shading << /A << /ShadingType 2 /ColorSpace /DeviceGray /Coords [20 0 80 0] "
           b"/Function " + gray + b" >> /E << /ShadingType 2 /ColorSpace /DeviceGray /Coords "
           b"[20 0 80 0] /Extend [true true] /Function " + gray + b" >> /C << /ShadingType 2 "
           b"/ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain "
           b"[0 1] /C0 [0.25] /C1 [0.25] /N 1 >> >> >> >>")
    with open(os.path.join(outdir, "axial.pdf"), "wb") as fh:
        fh.write(pdf(b"0 0 100 50 re W n /A sh /E sh /C sh", res))
    expected.append("// axial.pdf: clipped to 0 0 100 50, /A sh, /E sh (extended), /C sh.")
    f = lambda t: [fixed(t)]
    for name, extend, fn in (("axialPlain", (False, False), f), ("axialExtended", (True, True), f),
                             ("axialConstant", (False, False), lambda t: [fixed(0.25)])):
        coords = (0, 0, 100, 0) if name == "axialConstant" else (20, 0, 80, 0)
        bands = axial_bands(coords, 0, 1, extend, (0, 0, 100, 50), fn)
        expected.append("static const AxialBand %s[] = {" % name)
        for c, xa, xb in bands:
            expected.append("    {%d, %r, %r}," % (c[0], xa, xb))
        expected.append("};")


# ------------------------------------------------------------------ type 3: radial

def radial_rings(coords, t0, t1, f, scale):
    x0, y0, r0, x1, y1, r1 = coords
    smin, smax = 0.0, 1.0
    rs = max(r0, r1) * scale
    n = 3
    if rs >= 1:
        q = math.pi / math.acos(1 - 0.1 / rs)
        n = 200 if not q <= 200 else int(q)
        if n <= 2:
            n = 3

    def color(s):
        tt = min(max(t0 + (t1 - t0) * s, t0), t1)
        return f(tt)

    rings = []
    ia = 0
    ca = color(smin)
    sa = smin
    while True:
        ib, sb = 256, smax
        cb = color(sb)
        while ib - ia > 1:
            if near(cb, ca) and ib < 256:
                break
            ib = (ia + ib) // 2
            sb = smin + ib * (1 / 256) * (smax - smin)
            cb = color(sb)
        rings.append((avg(ca, cb), r0 + (r1 - r0) * sa, r0 + (r1 - r0) * sb))
        ia, ca, sa = ib, cb, sb
        if ib >= 256:
            break
    return n, rings


def write_radial_shadings():
    gray = b"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
    res = (b"<< /Shading << /R << /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 25 0 50 25 20] "
           b"/Function " + gray + b" >> /S << /ShadingType 3 /ColorSpace /DeviceGray /Coords "
           b"[10 10 0 10 10 0.5] /Function " + gray + b" >> >> >>")
    with open(os.path.join(outdir, "radial.pdf"), "wb") as fh:
        fh.write(pdf(b"/R sh /S sh", res))
    expected.append("// radial.pdf: /R sh, then /S sh (radius below one device unit).")
    for name, coords in (("radialLarge", (50, 25, 0, 50, 25, 20)),
                         ("radialSmall", (10, 10, 0, 10, 10, 0.5))):
        n, rings = radial_rings(coords, 0, 1, lambda t: [fixed(t)], 1)
        expected.append("static const int %sSides = %d;" % (name, n))
        expected.append("static const RadialRing %s[] = {" % name)
        for c, ra, rb in rings:
            expected.append("    {%d, %r, %r}," % (c[0], ra, rb))
        expected.append("};")


# ------------------------------------------------------------------ types 4 and 5: triangles

def gouraud_pieces(c, depth=0):
    if (near(c[0], c[1]) and near(c[1], c[2])) or depth == 4:
        return 1
    m01, m12, m20 = avg(c[0], c[1]), avg(c[1], c[2]), avg(c[2], c[0])
    return (gouraud_pieces([c[0], m01, m20], depth + 1) +
            gouraud_pieces([m01, c[1], m12], depth + 1) +
            gouraud_pieces([m01, m12, m20], depth + 1) +
            gouraud_pieces([m20, m12, c[2]], depth + 1))


def write_triangle_meshes():
    # Type 4: 8-bit flags, 16-bit coordinates over 0..200 x 0..100, three 8-bit components.
    verts = [(0, 0, 0, (255, 0, 0)), (0, 65535, 65535, (255, 0, 0)), (0, 65535, 0, (255, 0, 0)),
             (1, 0, 65535, (0, 255, 0)), (2, 32768, 32768, (0, 0, 255)), (0, 100, 100, (9, 9, 9))]
    bits = Bits()
    for flag, x, y, comps in verts:
        bits.put(flag, 8)
        bits.put(x, 16)
        bits.put(y, 16)
        for v in comps:
            bits.put(v, 8)
        bits.align()
    data = bits.data() + b"\x00\x01\x02"  # a vertex cut short: dropped
    assert len(data) == 6 * 8 + 3
    res = b"<< /Shading << /M 5 0 R >> >>"
    mesh = stream(b"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                  b"/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 200 0 100 0 1 0 1 0 1]", data)
    with open(os.path.join(outdir, "type4.pdf"), "wb") as fh:
        fh.write(pdf(b"/M sh", res, [mesh]))
    # Triangles from the flags: three to start, then 1 shares edge 1-2, 2 shares edge 0-2.
    tris = [(0, 1, 2), (1, 2, 3), (1, 3, 4)]
    decoded = [(x * 200 / 65535, y * 100 / 65535, [fixed(v / 255) for v in comps])
               for _, x, y, comps in verts]
    expected.append("// type4.pdf: /M sh, six whole vertices and a cut one.")
    expected.append("static const MeshVertex type4Vertices[] = {")
    for x, y, c in decoded:
        expected.append("    {%r, %r, %s}," % (x, y, carr(c, "%d")))
    expected.append("};")
    expected.append("static const int type4Triangles[][3] = {%s};" %
                    ", ".join(carr(t, "%d") for t in tris))
    expected.append("static const int type4Pieces = %d;" %
                    sum(gouraud_pieces([decoded[i][2] for i in t]) for t in tris))

    # Type 5: 7 vertices of 8-bit coordinates and one 4-bit parameter, 3 a row, a function.
    bits = Bits()
    lattice = [(0, 0, 0), (100, 0, 5), (200, 0, 15), (0, 50, 0), (100, 50, 5), (200, 50, 15),
               (0, 100, 7)]
    for x, y, t in lattice:
        bits.put(x * 255 // 200 if x != 200 else 255, 8)
        bits.put(y * 255 // 100 if y != 100 else 255, 8)
        bits.put(t, 4)
        bits.align()
    data = bits.data()
    assert len(data) == 7 * 3  # 20 bits a vertex, padded to 3 bytes
    mesh = stream(b"/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                  b"/BitsPerComponent 4 /VerticesPerRow 3 /Decode [0 200 0 100 0 1] /Function "
                  b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] /N 1 >>", data)
    with open(os.path.join(outdir, "type5.pdf"), "wb") as fh:
        fh.write(pdf(b"/M sh", res, [mesh]))
    expected.append("// type5.pdf: /M sh, two rows of three and one vertex left over.")
    expected.append("static const int type5Triangles[][3] = {{0, 1, 3}, {1, 3, 4}, {1, 2, 4}, "
                    "{2, 4, 5}};")
    # The colour at a vertex: the function at t = the decoded parameter, as a component first.
    expected.append("static const int type5ColorOfVertex2[] = %s;" %
                    carr([fixed(fixed(15 / 15) / 65536 * c) for c in (1, 0.5, 0)], "%d"))
    expected.append("static const int type5ColorOfVertex1[] = %s;" %
                    carr([fixed(fixed(5 / 15) / 65536 * c) for c in (1, 0.5, 0)], "%d"))


# ------------------------------------------------------------------ types 6 and 7: patches

BOUNDARY = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 3), (2, 3), (3, 3), (3, 2), (3, 1), (3, 0),
            (2, 0), (1, 0)]
INTERIOR = [(1, 1), (1, 2), (2, 2), (2, 1)]


def write_patch_meshes():
    # Type 6 over a 0..255 grid: a patch of flag 0 with p[i][j] = (10 i, 20 j), one of flag 2
    # sharing its last row, one of flag 1 cut short.
    bits = Bits()
    bits.put(0, 8)
    for i, j in BOUNDARY:
        bits.put(10 * i, 8)
        bits.put(20 * j, 8)
    for g in (0, 85, 170, 255):  # colours 0 0, 0 1, 1 1, 1 0
        bits.put(g, 8)
    bits.align()
    bits.put(2, 8)
    second = [(100 + k, 200 - k) for k in range(8)]
    for x, y in second:
        bits.put(x, 8)
        bits.put(y, 8)
    for g in (40, 60):  # 1 1 then 1 0
        bits.put(g, 8)
    bits.align()
    data = bits.data() + bytes([1, 5, 5, 5])
    res = b"<< /Shading << /M 5 0 R >> >>"
    mesh = stream(b"/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                  b"/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]", data)
    with open(os.path.join(outdir, "type6.pdf"), "wb") as fh:
        fh.write(pdf(b"/M sh", res, [mesh]))
    g = lambda v: fixed(v / 255)
    first = {(i, j): (10.0 * i, 20.0 * j) for i in range(4) for j in range(4)}
    patch2 = {}
    for j, (i0, j0) in enumerate([(3, 3), (3, 2), (3, 1), (3, 0)]):
        patch2[(0, j)] = first[(i0, j0)]
    for k, at in enumerate(BOUNDARY[4:]):
        patch2[at] = (float(second[k][0]), float(second[k][1]))

    def coons(p):
        q = dict(p)
        for axis in (0, 1):
            v = lambda i, j: p[(i, j)][axis]
            vals = {
                (1, 1): (-4 * v(0, 0) + 6 * (v(0, 1) + v(1, 0)) - 2 * (v(0, 3) + v(3, 0)) +
                         3 * (v(3, 1) + v(1, 3)) - v(3, 3)) / 9,
                (1, 2): (-4 * v(0, 3) + 6 * (v(0, 2) + v(1, 3)) - 2 * (v(0, 0) + v(3, 3)) +
                         3 * (v(3, 2) + v(1, 0)) - v(3, 0)) / 9,
                (2, 1): (-4 * v(3, 0) + 6 * (v(3, 1) + v(2, 0)) - 2 * (v(3, 3) + v(0, 0)) +
                         3 * (v(0, 1) + v(2, 3)) - v(0, 3)) / 9,
                (2, 2): (-4 * v(3, 3) + 6 * (v(3, 2) + v(2, 3)) - 2 * (v(3, 0) + v(0, 3)) +
                         3 * (v(0, 2) + v(2, 0)) - v(0, 0)) / 9}
            for at, val in vals.items():
                old = q.get(at, (0.0, 0.0))
                q[at] = (val, old[1]) if axis == 0 else (old[0], val)
        return q

    patches = [(coons(first), [g(0), g(85), g(255), g(170)]),
               (coons(patch2), [g(170), g(255), g(60), g(40)])]
    expected.append("// type6.pdf: /M sh, patches of flag 0 and 2 and one cut short.")
    expected.append("static const MeshPatchPoints type6Patches[] = {")
    for points, colors in patches:
        xs = [points[(i, j)][0] for i in range(4) for j in range(4)]
        ys = [points[(i, j)][1] for i in range(4) for j in range(4)]
        expected.append("    {%s, %s, %s}," % (carr(xs), carr(ys), carr(colors, "%d")))
    expected.append("};")

    # Type 7: a first patch of flag 1 (no previous patch: read and dropped), one of flag 0 with
    # 16 points, one of flag 7 (read and dropped), 200 more of one colour each.
    bits = Bits()

    def patch(flag, points, colors):
        bits.put(flag, 8)
        for x, y in points:
            bits.put(x, 8)
            bits.put(y, 8)
        for c in colors:
            bits.put(c, 8)
        bits.align()

    grid = [(10 * i, 20 * j) for i, j in BOUNDARY + INTERIOR]
    patch(1, grid[:12], (1, 2))
    patch(0, grid, (0, 255, 255, 0))
    patch(7, grid[:12], (3, 4))
    for k in range(200):
        patch(0, grid, (k, k, k, k))
    mesh = stream(b"/ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                  b"/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]", bits.data())
    with open(os.path.join(outdir, "type7.pdf"), "wb") as fh:
        fh.write(pdf(b"/M sh", res, [mesh]))
    expected.append("// type7.pdf: /M sh, 201 patches kept, the first two of 1 and 7 dropped.")
    expected.append("static const int type7Patches = 201;")
    expected.append("static const int type7Pieces = %d;" % (64 + 200))


# ------------------------------------------------------------------ patterns

def write_patterns():
    image = stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 8", b"\x80")
    cell = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                  b"/YStep 10 /Resources << /XObject << /Im 5 0 R >> >>", b"1 0 d0 /Im Do")
    uncoloured = stream(b"/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep -10 "
                        b"/YStep 10 /Matrix [1 0 0 1 3 0] /Resources << >>", b"2 0 d0")
    res = (b"<< /Pattern << /P 6 0 R /U 7 0 R >> /ColorSpace << /UCS [/Pattern /DeviceRGB] >> >>")
    content = b"/Pattern cs /P scn 5 5 30 20 re f /UCS cs 1 0 0 /U scn 0 0 15 5 re f"
    with open(os.path.join(outdir, "tiling.pdf"), "wb") as fh:
        fh.write(pdf(content, res, [image, cell, uncoloured]))

    def tiles(rect, matrix, step, box):
        x0, y0, x1, y1 = rect
        a, b, c, d, e, f = matrix
        det = a * d - b * c
        inv = lambda x, y: ((d * (x - e) - c * (y - f)) / det, (a * (y - f) - b * (x - e)) / det)
        pts = [inv(x, y) for x in (x0, x1) for y in (y0, y1)]
        xmin, xmax = min(p[0] for p in pts), max(p[0] for p in pts)
        ymin, ymax = min(p[1] for p in pts), max(p[1] for p in pts)
        xi0, xi1 = math.floor((xmin - box[0]) / step), math.ceil((xmax - box[0]) / step)
        yi0, yi1 = math.floor((ymin - box[1]) / step), math.ceil((ymax - box[1]) / step)
        return [(xi * step * a + yi * step * c + e, xi * step * b + yi * step * d + f)
                for yi in range(yi0, yi1) for xi in range(xi0, xi1)]

    expected.append("// tiling.pdf: a coloured pattern whose cell draws an image over 5 5 30 20, "
                    "an uncoloured one (XStep -10, moved by 3) over 0 0 15 5.")
    for name, rect, matrix in (("tilingColoured", (5, 5, 35, 25), (1, 0, 0, 1, 0, 0)),
                               ("tilingUncoloured", (0, 0, 15, 5), (1, 0, 0, 1, 3, 0))):
        expected.append("static const double %s[][2] = {%s};" %
                        (name, ", ".join("{%r, %r}" % t for t in tiles(rect, matrix, 10,
                                                                      (0, 0, 10, 10)))))

    shading_pattern = (b"<< /PatternType 2 /Matrix [2 0 0 2 10 0] /Shading << /ShadingType 2 "
                       b"/ColorSpace /DeviceGray /Coords [0 0 10 0] /Background [0.5] /BBox "
                       b"[0 0 50 50] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 "
                       b"[0.25] /N 1 >> >> >>")
    res = b"<< /Pattern << /S 5 0 R >> >>"
    with open(os.path.join(outdir, "shadingpattern.pdf"), "wb") as fh:
        fh.write(pdf(b"/Pattern cs /S scn 0 0 100 50 re f", res, [shading_pattern]))
    expected.append("// shadingpattern.pdf: a shading pattern with Background and BBox over "
                    "0 0 100 50.")


def main():
    os.makedirs(outdir, exist_ok=True)
    expected.append("// Generated by tests/data/graphics/make_shading_fixtures.py; do not edit.")
    expected.append("""struct AxialBand {
  int gray;
  double xa, xb; // where the band starts and ends on the axis
};
struct RadialRing {
  int gray;
  double ra, rb; // radii of its inner and outer circle
};
struct MeshVertex {
  double x, y;
  std::vector<int> color;
};
struct MeshPatchPoints {
  std::vector<double> x, y; // p[i][j] at 4 i + j
  std::vector<int> colors;  // c00, c01, c10, c11
};""")
    write_function_shadings()
    write_axial_shadings()
    write_radial_shadings()
    write_triangle_meshes()
    write_patch_meshes()
    write_patterns()
    with open(os.path.join(here, "ShadingExpected.inc"), "w") as fh:
        fh.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    main()
