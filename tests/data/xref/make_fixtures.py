#!/usr/bin/env python3
"""Writes the cross-reference fixtures of this folder (run from anywhere; Python 3 stdlib only).

Every file has the same five objects, so the tests can check the same facts in each:
  1 catalog, 2 page tree, 3 page, 4 content stream (CONTENT below), 5 info (Title (Fixture)).
The incremental update replaces 4 and 5 (CONTENT2, Title (Updated)).
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = b"0 0 m 10 10 l S\n"
CONTENT2 = b"1 0 0 RG 0 0 m 20 20 l S\n"


def body(num):
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
        4: b"<< /Length %d >>\nstream\n" % len(CONTENT) + CONTENT + b"\nendstream",
        5: b"<< /Title (Fixture) >>",
    }[num]


class Writer:
    def __init__(self):
        self.out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        self.offsets = {}

    def obj(self, num, data):
        self.offsets[num] = len(self.out)
        self.out += b"%d 0 obj\n" % num + data + b"\nendobj\n"

    def table(self, nums, trailer):
        """A classic section listing `nums` (one subsection each run of numbers)."""
        pos = len(self.out)
        self.out += b"xref\n"
        nums = sorted(nums)
        runs, run = [], [nums[0]]
        for n in nums[1:]:
            if n == run[-1] + 1:
                run.append(n)
            else:
                runs.append(run)
                run = [n]
        runs.append(run)
        for run in runs:
            self.out += b"%d %d\n" % (run[0], len(run))
            for n in run:
                if n == 0:
                    self.out += b"0000000000 65535 f \n"
                else:
                    self.out += b"%010d 00000 n \n" % self.offsets[n]
        self.out += b"trailer\n" + trailer + b"\n"
        return pos

    def startxref(self, pos):
        self.out += b"startxref\n%d\n%%%%EOF\n" % pos


def png_up(rows, width):
    """PNG 'Up' predictor (type 2) over fixed-width rows, as the format's Predictor 12 wants."""
    out, prev = bytearray(), bytes(width)
    for row in rows:
        out.append(2)
        out += bytes((row[i] - prev[i]) & 0xFF for i in range(width))
        prev = row
    return bytes(out)


def xref_stream(w, num, entries, extra=b""):
    """An xref stream object numbered `num`; entries are (first, [(type, f2, f3), ...])."""
    rows, index = [], []
    for first, items in entries:
        index += [first, len(items)]
        for t, f2, f3 in items:
            rows.append(bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big"))
    data = zlib.compress(png_up(rows, 7))
    size = max(first + len(items) for first, items in entries)
    dict_ = b"<< /Type /XRef /Size %d /W [1 4 2] /Index [%s] /Filter /FlateDecode " % (
        size, b" ".join(b"%d" % i for i in index))
    dict_ += b"/DecodeParms << /Predictor 12 /Columns 7 >> /Length %d %s>>" % (len(data), extra)
    w.offsets[num] = len(w.out)
    w.out += b"%d 0 obj\n" % num + dict_ + b"\nstream\n" + data + b"\nendstream\nendobj\n"
    return w.offsets[num]


def object_stream(members):
    """Body of an object stream holding `members` [(num, data)], Flate-compressed."""
    head, tail = b"", b""
    for num, data in members:
        head += b"%d %d " % (num, len(tail))
        tail += data + b"\n"
    raw = head + tail
    packed = zlib.compress(raw)
    return (b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
            % (len(members), len(head), len(packed)) + packed + b"\nendstream")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def classic():
    w = Writer()
    for n in range(1, 6):
        w.obj(n, body(n))
    w.startxref(w.table(range(0, 6), b"<< /Size 6 /Root 1 0 R /Info 5 0 R >>"))
    return w


def main():
    base = classic()
    write("classic.pdf", base.out)

    # Incremental update: a second section replaces objects 4 and 5 and points back with Prev.
    w = classic()
    first_xref = int(w.out[w.out.rindex(b"startxref") + 10:].split(b"\n")[0])
    w.obj(4, b"<< /Length %d >>\nstream\n" % len(CONTENT2) + CONTENT2 + b"\nendstream")
    w.obj(5, b"<< /Title (Updated) >>")
    w.startxref(w.table([4, 5], b"<< /Size 6 /Root 1 0 R /Info 5 0 R /Prev %d >>" % first_xref))
    write("incremental.pdf", w.out)

    # Cross-reference stream with Flate and the PNG Up predictor; objects 3 and 5 sit in an
    # object stream (object 6), the rest in the file.
    w = Writer()
    for n in (1, 2, 4):
        w.obj(n, body(n))
    w.obj(6, object_stream([(3, body(3)), (5, body(5))]))
    entries = [(0, 0xFFFF, 0)] + [None] * 6
    for n in (1, 2, 4, 6):
        entries[n] = (1, w.offsets[n], 0)
    entries[3] = (2, 6, 0)
    entries[5] = (2, 6, 1)
    pos = len(w.out)
    entries.append((1, pos, 0))
    xref_stream(w, 7, [(0, entries)], b"/Root 1 0 R /Info 5 0 R ")
    w.startxref(pos)
    write("xrefstream.pdf", w.out)

    # Hybrid file: the classic table lists the plain objects, and its XRefStm names a stream
    # that adds the compressed ones (3 and 5, in object stream 6).
    w = Writer()
    for n in (1, 2, 4):
        w.obj(n, body(n))
    w.obj(6, object_stream([(3, body(3)), (5, body(5))]))
    stm = xref_stream(w, 7, [(3, [(2, 6, 0)]), (5, [(2, 6, 1)])])
    w.startxref(w.table([0, 1, 2, 4, 6, 7],
                        b"<< /Size 8 /Root 1 0 R /Info 5 0 R /XRefStm %d >>" % stm))
    write("hybrid.pdf", w.out)

    # Damaged copies of classic.pdf.
    data = bytes(base.out)
    cut = data.index(b"xref\n")
    trailer = b"trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\n"
    write("damaged-truncated.pdf", data[:cut])  # no table, no trailer: beyond repair
    write("damaged-no-xref.pdf", data[:cut] + trailer)  # rebuilt from the object lines
    sx = data.rindex(b"startxref\n") + 10
    write("damaged-bad-startxref.pdf", data[:sx] + b"17\n%%EOF\n")
    # Content Length 6 bytes too short: after the rebuild the "endstream" line is trusted.
    short = data[:cut].replace(b"/Length %d" % len(CONTENT), b"/Length %d" % (len(CONTENT) - 6))
    write("damaged-length.pdf", short + trailer)

if __name__ == "__main__":
    main()
